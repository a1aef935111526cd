/*
 * Builds the media tests' shared stack and returns it to an empty state between tests, as declared
 * in MediaFixture.h.
 */
#include "MediaFixture.h"

#include "common/Signatures.h"

#include <gtest/gtest.h>

namespace talma::test {

MediaStack::MediaStack() : StackFixture(QStringLiteral("media"))
{
    // New rows name radiologist 0, the one the signature file below is written for.
    imageRowDefaults += QStringLiteral(", status = 'NEW', radiologistID = 0, transcriptionstatus = ''");
    if (!db.ok())
        return;
    settings.workDir = work.path();
    QString error;
    if (!writeSignatureFile(work.path(), settings.localDbPassword, 0, &error)) {
        // Marks the stack down with the reason, so tests requiring it are skipped.
        setDown(QStringLiteral("the signature file"), error);
        return;
    }
    start(QStringLiteral("data.abs"));
}

void MediaStack::reset()
{
    closeSlots();
    dm.ABSDatabase1.close();
    db.exec(QStringLiteral("delete from worklist;"));
    resetWebFaults();
    reading = ReadingState{};
}

} // namespace talma::test
