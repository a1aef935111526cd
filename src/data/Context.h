#pragma once

namespace talma {

class Settings;
class TDataModule1;
class WebClient;
struct ReadingState;
struct Session;

// What every window reaches: settings, the shared statement slots, the web server, the logged-in
// account and the state of the study in hand. Owned by the application; windows keep the
// reference.
struct Context
{
    const Settings& settings;
    TDataModule1& dm;
    WebClient& web;
    const Session& session;
    ReadingState& reading;
};

} // namespace talma
