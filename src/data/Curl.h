#pragma once

namespace talma {

// libcurl's global set-up is not thread-safe and must run once per process before any handle
// exists; every user of libcurl calls this first.
void curlGlobalInit();

} // namespace talma
