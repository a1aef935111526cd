#pragma once

#include <QString>

namespace talma::media {

// What a step of the CD export or the comparison came to. `message` is for the window to word
// and show; nothing here talks to the user.
struct Outcome
{
    bool ok = true;
    QString message;

    static Outcome success() { return {}; }
    static Outcome failure(const QString& message) { return {false, message}; }
};

} // namespace talma::media
