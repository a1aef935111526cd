#include "dictation/core/Dictation.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"
#include "data/Statement.h"
#include "data/StudyList.h"

#include <QFile>
#include <QSaveFile>

namespace talma::dictation {

// The statements compare the stored exam cut to 255 characters, as the study list gives it, so a
// study with a longer exam finds its recording and its rows.
SoundFetch Playsound(TDataModule1& dm, const StudyKey& study, const QString& filePath)
{
    SoundFetch out;
    Query q(dm.MySQLServer1, QStringLiteral("DictationSoundQuery"));
    const Statement select =
        Statement{
            QStringLiteral("select impressionvoice as sound from voices where patientid=:1 and dos =:2 and "
                           "CAST(exam as char(255))=:3")}
            .bind(QStringLiteral(":1"), study.patientId)
            .bind(QStringLiteral(":2"), study.dos)
            .bind(QStringLiteral(":3"), study.listedExam);
    if (!select.openIn(q)) {
        out.error = q.lastError();
        return out;
    }
    out.asked = true;
    if (q.recordCount() == 0) {
        // Whatever recording lies there belongs to another study.
        if (QFile::exists(filePath) && !QFile::remove(filePath))
            out.error = QStringLiteral("The previous recording could not be removed.");
        return out;
    }
    QSaveFile file(filePath);
    // Written in place would leave the player a half-written recording under the old name.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(q.blob(QStringLiteral("sound"))) < 0 ||
        !file.commit()) {
        out.error = file.errorString();
        return out;
    }
    out.found = true;
    return out;
}

WriteOutcome markDictated(TDataModule1& dm, const StudyKey& study, const Session& session)
{
    WriteOutcome out;
    Query q(dm.MySQLServer1, QStringLiteral("DictatedQuery"));
    // Counted first: a row that already holds these values is matched but not changed, and the
    // server reports changed rows only.
    const Statement count =
        Statement{
            QStringLiteral("select count(*) as matched from worklist where dos =:1 and patientid =:2 and "
                           "CAST(exam as char(255)) =:3")}
            .bind(QStringLiteral(":1"), study.dos)
            .bind(QStringLiteral(":2"), study.patientId)
            .bind(QStringLiteral(":3"), study.listedExam);
    if (!count.openIn(q)) {
        out.error = q.lastError();
        return out;
    }
    if (q.integer(QStringLiteral("matched")) == 0) {
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    const Statement update =
        Statement{
            QStringLiteral(
                "update worklist set soundstatus=:4 , SoundByRadiologistID=:5 , SoundByRadiologistName=:6 , "
                "radiologistID =:7 where dos =:1 and patientid =:2 and CAST(exam as char(255)) =:3")}
            .bind(QStringLiteral(":1"), study.dos)
            .bind(QStringLiteral(":2"), study.patientId)
            .bind(QStringLiteral(":3"), study.listedExam)
            .bind(QStringLiteral(":4"), QStringLiteral("Dictated"))
            .bind(QStringLiteral(":5"), session.id)
            .bind(QStringLiteral(":6"), session.docname)
            .bind(QStringLiteral(":7"), session.id);
    if (!update.execIn(q)) {
        out.error = q.lastError();
        return out;
    }
    out.status = WriteStatus::Done;
    return out;
}

bool refreshStudies(Query& studies, const StudyKey& study, QString* error)
{
    return reopenStudyList(studies, study, error);
}

} // namespace talma::dictation
