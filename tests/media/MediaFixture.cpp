#include "MediaFixture.h"

#include "data/LocalDatabase.h"
#include "data/LocalTable.h"

#include <gtest/gtest.h>

namespace talma::test {

MediaStack::MediaStack() : StackFixture(QStringLiteral("media"))
{
    imageRowDefaults += QStringLiteral(", status = 'NEW', radiologistID = 0, transcriptionstatus = ''");
    if (!db.ok())
        return;
    settings.workDir = work.path();
    const QString signatures = work.filePath(QStringLiteral("talma.abs"));
    LocalDatabase file;
    QString error;
    if (!createLocalDatabase(signatures, settings.localDbPassword, &error)) {
        setDown(QStringLiteral("the signature file"), error);
        return;
    }
    file.setFile(signatures);
    file.setPassword(settings.localDbPassword);
    LocalTable table(file, QStringLiteral("docsignature"));
    if (!file.open() || !table.open() ||
        !table.append(
            {{QStringLiteral("id"), 0}, {QStringLiteral("signature"), jpegBytes(grayPicture(60, 20, 0))}})) {
        setDown(QStringLiteral("the signature file"), file.lastError() + table.lastError());
        return;
    }
    table.close();
    file.close();
    start(QStringLiteral("data.abs"));
}

void MediaStack::reset()
{
    closeSlots();
    dm.ABSDatabase1.close();
    db.exec(QStringLiteral("delete from worklist;"));
    resetWebFaults();
}

} // namespace talma::test
