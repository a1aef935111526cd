#pragma once

namespace talma {

class Settings;
class TDataModule1;
class WebClient;
struct Session;

// What every window reaches: settings, the shared statement slots, the web server and the
// logged-in account. Owned by the application; windows keep the reference. The study in hand is
// the reading session's, handed to the windows that act on it.
struct Context
{
    const Settings& settings;
    TDataModule1& dm;
    WebClient& web;
    const Session& session;
};

} // namespace talma
