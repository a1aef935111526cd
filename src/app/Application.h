#pragma once

namespace talma::app {

// Starts the workstation: settings, working folder, single-instance guard, windows, data module.
int run(int argc, char** argv);

} // namespace talma::app
