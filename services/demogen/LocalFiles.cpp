/*
 * Writes two password-protected database files under root. The first, talma.abs, is created,
 * opened with the password, and given one docsignature row for each account that has a signature.
 * The second, data.abs, is only created. The first failure stops the function, which returns false
 * with error set from the failing step.
 */
#include "LocalFiles.h"

#include "Pictures.h"

#include "data/LocalDatabase.h"
#include "data/LocalTable.h"

namespace talma::demogen {

bool writeLocalDatabases(const QString& root, const DemoSet& set, std::uint64_t seed, const QString& password,
                         QString* error)
{
    const QString signatures = root + QStringLiteral("/talma.abs");
    if (!createLocalDatabase(signatures, password, error))
        return false;
    LocalDatabase db;
    db.setFile(signatures);
    db.setPassword(password);
    if (!db.open()) {
        *error = db.lastError();
        return false;
    }
    LocalTable table(db, QStringLiteral("docsignature"));
    if (!table.open()) {
        *error = table.lastError();
        return false;
    }
    // Same pictures as docinfo.signature, so printed and stored signatures agree.
    for (const Account& a : set.accounts) {
        if (!a.hasSignature)
            continue;
        // Both id and docid take the account id. The picture seed is seed plus that id, so each
        // doctor's signature differs but repeats across runs.
        if (!table.append({{QStringLiteral("id"), a.id},
                           {QStringLiteral("docid"), a.id},
                           {QStringLiteral("signature"), signatureJpeg(a.docname, seed + a.id)}})) {
            *error = table.lastError();
            return false;
        }
    }
    // The table is closed before the database that it was opened on.
    table.close();
    db.close();

    // The CD template carries the tables only; the export fills them per patient.
    return createLocalDatabase(root + QStringLiteral("/data.abs"), password, error);
}

} // namespace talma::demogen
