/*
 * Sets up and refreshes the reading session's study list query. defineStudyList() fixes its text,
 * adds a constant "selected" field and sets the declared fields. reopenStudyList() runs it again
 * and puts the cursor back on a study.
 */
#include "data/StudyList.h"

#include "data/Query.h"

namespace talma {

void defineStudyList(Query& studies)
{
    // The exam is cast to 255 characters, the same cut StudyKey::of makes for listedExam, so rows
    // can be matched against that form.
    studies.setLines({
        QStringLiteral(
            "select distinct dates,soundstatus, patientid, patientname, status, dos , CAST(exam as "
            "char(255)) as exam, radiologistID,doctorname, radiologist, fullpath,"),
        QStringLiteral("uniquenumber,SoundByRadiologistID,SoundByRadiologistName from worklist "),
        QStringLiteral("where patientid=:1"),
        QStringLiteral("order by dates  DESC , status DESC"),
    });
    // Every row starts with "selected" false.
    studies.addConstantField(QStringLiteral("selected"), false);
    studies.setDeclaredFields({
        QStringLiteral("exam"),
        QStringLiteral("status"),
        QStringLiteral("DOS"),
        QStringLiteral("soundstatus"),
        QStringLiteral("selected"),
        QStringLiteral("Patientid"),
        QStringLiteral("Patientname"),
        QStringLiteral("radiologist"),
        QStringLiteral("doctorname"),
        QStringLiteral("radiologistID"),
        QStringLiteral("fullpath"),
        QStringLiteral("uniquenumber"),
        QStringLiteral("SoundByRadiologistID"),
        QStringLiteral("SoundByRadiologistName"),
    });
}

bool reopenStudyList(Query& studies, const StudyKey& study, QString* error)
{
    // The row number is taken before open() moves the cursor, as the fallback position.
    const int row = studies.recNo();
    if (!studies.open()) {
        if (error)
            *error = studies.lastError();
        return false;
    }
    const int dos = studies.fieldIndex(QStringLiteral("dos"));
    const int patient = studies.fieldIndex(QStringLiteral("patientid"));
    const int exam = studies.fieldIndex(QStringLiteral("exam"));
    // The first row matching date of service, patient id and listed exam wins.
    for (int r = 0; r < studies.recordCount(); ++r) {
        if (studies.valueAt(r, dos).toString() == study.dos &&
            studies.valueAt(r, patient).toString() == study.patientId &&
            studies.valueAt(r, exam).toString() == study.listedExam) {
            studies.moveTo(r);
            return true;
        }
    }
    // Example: the cursor was on row 7, the study is gone and 5 rows remain, so the cursor goes to
    // row 4.
    studies.moveTo(qBound(0, row, studies.recordCount() - 1));
    return true;
}

} // namespace talma
