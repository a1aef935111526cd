#pragma once

#include <QString>

namespace talma {

class Query;

// One study: the worklist has one row per image, and every statement about a study names it by
// date of service, patient and exam. The study list gives the exam cut to 255 characters, the
// image rows give it in full; statements that compare the cut form use `listedExam`.
struct StudyKey
{
    QString patientId;
    QString dos;
    QString listedExam;
    QString exam; // in full; the listed exam when no image row was read

    // The current row of a study list (or of an image list: its exam is then the full one).
    static StudyKey fromRow(const Query& rows);
    // A study named by its exam in full; the listed exam is cut from it as the study list cuts it.
    static StudyKey of(const QString& patientId, const QString& dos, const QString& exam)
    {
        return {patientId, dos, exam.left(255), exam};
    }

    bool isEmpty() const { return patientId.isEmpty() && dos.isEmpty() && listedExam.isEmpty(); }
    // The same study, whichever form of the exam each side carries.
    bool sameStudy(const StudyKey& other) const
    {
        return patientId == other.patientId && dos == other.dos && listedExam == other.listedExam;
    }
};

// What the viewer shows, taken once when a study is loaded and kept unchanged until another study
// is loaded or the viewer is emptied. Every report, fax, print, dictation and macro action acts on
// this study, never on wherever the study grid's cursor has moved since.
struct LoadedStudy
{
    StudyKey key;
    QString patientName;
    QString doctorName;
    QString doctorFax;   // the referring doctor's, empty when no account matched
    QString radiologist; // the study row's radiologist name
    QString radiologistId;
    QString reportingRadiologistId; // the account reports and macros are filed under
    QString macroGroupId;           // "-1" when the study has no group
};

} // namespace talma
