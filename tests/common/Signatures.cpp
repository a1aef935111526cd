/*
 * Creates the password-protected local database "talma.abs" in the work directory and appends one
 * docsignature row holding the given id and a 60×20 black JPEG.
 */
#include "common/Signatures.h"

#include "common/Pictures.h"
#include "data/LocalDatabase.h"
#include "data/LocalTable.h"

#include <QDir>

namespace talma::test {

bool writeSignatureFile(const QString& workDir, const QString& password, int id, QString* error)
{
    const QString path = QDir(workDir).filePath(QStringLiteral("talma.abs"));
    QString why;
    if (!createLocalDatabase(path, password, &why)) {
        *error = why;
        return false;
    }
    LocalDatabase file;
    file.setFile(path);
    file.setPassword(password);
    LocalTable table(file, QStringLiteral("docsignature"));
    if (!file.open() || !table.open() ||
        !table.append(
            {{QStringLiteral("id"), id}, {QStringLiteral("signature"), jpegBytes(grayPicture(60, 20, 0))}})) {
        *error = file.lastError() + table.lastError();
        return false;
    }
    table.close();
    file.close();
    return true;
}

} // namespace talma::test
