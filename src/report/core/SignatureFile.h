#pragma once

#include <QImage>
#include <QString>

namespace talma {
class LocalDatabase;
class LocalQuery;
class WebClient;
} // namespace talma

namespace talma::report {

// The signature database, kept in the working folder once fetched.
QString signatureFileName();

// Fetches the signature database into `workDir` when it is not there yet. The download goes to a
// temporary name and takes the real one only when the whole body came with a 2xx status and opens
// as a local database with `password`; so a broken download leaves no file behind and the next
// build tries again. A file already present is used as it is. False with `message` when the file
// is still missing; `fetched` tells whether a request was made.
bool ensureSignatureFile(WebClient& web, const QString& workDir, const QString& password, bool* fetched,
                         QString* message);

// The signature picture of a radiologist from the signature database at `file`, through the
// data module's local database and its statement (left open on that file; `reopen` after the file
// was replaced). A null picture with `message` when the file, the row or the picture is missing.
QImage loadSignature(LocalDatabase& db, LocalQuery& query, const QString& file, const QString& radiologistId,
                     QString* message, bool reopen = false);

} // namespace talma::report
