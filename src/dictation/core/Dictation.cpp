#include "dictation/core/Dictation.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"
#include "data/Statement.h"

#include <QSaveFile>

namespace talma::dictation {

// The study's exam is the study list's, cut to 255 characters; the statements compare the stored
// exam cut the same way, or a study with a longer exam would find neither recording nor rows.
DictationStudy currentStudy(const Query& studies)
{
    return {studies.text(QStringLiteral("patientid")), studies.text(QStringLiteral("dos")),
            studies.text(QStringLiteral("exam"))};
}

SoundFetch Playsound(TDataModule1& dm, const DictationStudy& study, const QString& filePath)
{
    SoundFetch out;
    Query& q = dm.Myquery;
    const Statement select =
        Statement{
            QStringLiteral("select impressionvoice as sound from voices where patientid=:1 and dos =:2 and "
                           "CAST(exam as char(255))=:3")}
            .bind(QStringLiteral(":1"), study.patientId)
            .bind(QStringLiteral(":2"), study.dos)
            .bind(QStringLiteral(":3"), study.exam);
    if (!select.openIn(q)) {
        out.error = q.lastError();
        return out;
    }
    out.asked = true;
    if (q.recordCount() == 0)
        return out;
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

WriteOutcome markDictated(TDataModule1& dm, const DictationStudy& study, const Session& session)
{
    WriteOutcome out;
    Query& q = dm.Myquery;
    // Counted first: a row that already holds these values is matched but not changed, and the
    // server reports changed rows only.
    const Statement count =
        Statement{
            QStringLiteral("select count(*) as matched from worklist where dos =:1 and patientid =:2 and "
                           "CAST(exam as char(255)) =:3")}
            .bind(QStringLiteral(":1"), study.dos)
            .bind(QStringLiteral(":2"), study.patientId)
            .bind(QStringLiteral(":3"), study.exam);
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
            .bind(QStringLiteral(":3"), study.exam)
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

bool refreshStudies(TDataModule1& dm, const DictationStudy& study, QString* error)
{
    Query& studies = dm.WorklistQuery;
    const int row = studies.recNo();
    if (!studies.open()) {
        *error = studies.lastError();
        return false;
    }
    const int dos = studies.fieldIndex(QStringLiteral("dos"));
    const int patient = studies.fieldIndex(QStringLiteral("patientid"));
    const int exam = studies.fieldIndex(QStringLiteral("exam"));
    for (int r = 0; r < studies.recordCount(); ++r) {
        if (studies.valueAt(r, dos).toString() == study.dos &&
            studies.valueAt(r, patient).toString() == study.patientId &&
            studies.valueAt(r, exam).toString() == study.exam) {
            studies.moveTo(r);
            return true;
        }
    }
    studies.moveTo(qBound(0, row, studies.recordCount() - 1));
    return true;
}

} // namespace talma::dictation
