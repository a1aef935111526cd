#pragma once

#include "media/core/Outcome.h"

#include <QByteArray>
#include <QString>

namespace talma {
class WebClient;
}

namespace talma::media {

// Writes the bytes to a temporary file beside `target` and renames it into place, so `target`
// is either the whole new content or what it was before, never a part.
Outcome writeInPlace(const QString& target, const QByteArray& bytes);

// Fetches `webPath` and puts it at `target` only after a complete 2xx answer. On any failure
// `target` is left as it was (absent stays absent) and the message names what went wrong.
Outcome fetchIntoPlace(WebClient& web, const QString& webPath, const QString& target);

} // namespace talma::media
