#include "viewer/core/StudyOpener.h"

#include "data/DataModule.h"
#include "data/ImageNames.h"
#include "data/Session.h"
#include "data/Statement.h"
#include "data/StudyKey.h"

namespace talma::viewer {

StudyOpening StudyOpener::openImageList()
{
    StudyOpening o;
    const Query& studies = m_studies;
    o.key = StudyKey::fromRow(studies);
    o.fullpath = studies.text(QStringLiteral("fullpath"));

    Query& list = m_dm.ImagesListQ;
    // The study list gives the exam cut to 255 characters; compared in full, a longer exam
    // would find no image row at all. Cut the same way, it finds the rows of the listed study.
    const bool opened =
        Statement{QStringLiteral("select * from worklist where dos =:1 and patientid =:2 and CAST(exam as "
                                 "char(255)) =:3 order by id desc")}
            .bind(QStringLiteral(":1"), o.key.dos)
            .bind(QStringLiteral(":2"), o.key.patientId)
            .bind(QStringLiteral(":3"), o.key.listedExam)
            .openIn(list);
    if (!opened) {
        o.error = list.lastError();
        return o;
    }
    o.listOpened = true;
    list.first();
    const int filenameColumn = list.fieldIndex(QStringLiteral("filename"));
    for (int row = 0; row < list.recordCount(); ++row)
        o.jpegNames.append(images::jpegName(list.valueAt(row, filenameColumn).toString()));
    return o;
}

void StudyOpener::openDetails(StudyOpening& o)
{
    if (!o.ok())
        return;
    const Query& list = m_dm.ImagesListQ;
    const QString firstFile = list.text(QStringLiteral("filename"));

    Query doctor(m_dm.MySQLServer1, QStringLiteral("ReferringDoctorQuery"));
    if (!Statement{QStringLiteral("select id, title , fax  from docinfo where docname=:1")}
             .bind(QStringLiteral(":1"), list.text(QStringLiteral("doctorname")))
             .openIn(doctor)) {
        o.error = doctor.lastError();
        return;
    }
    const bool found = doctor.recordCount() > 0;
    o.docFacility =
        QStringLiteral("Doc facility: ") + (found ? doctor.text(QStringLiteral("title")) : QString());
    o.doctorFax = found ? doctor.text(QStringLiteral("fax")) : QString();

    o.docId = m_session.id;
    if (m_session.isTranscriptionist())
        o.reportingRadiologistId = m_studies.text(QStringLiteral("radiologistid"));
    o.imageRowFile = firstFile;

    QString error;
    if (!openImageRecord(firstFile, &error)) {
        o.error = error;
        return;
    }

    // One snapshot of everything the actions need: the key the image list was opened for (the
    // study grid may have moved while the emptied window was painted), the exam in full and the
    // names from the study's own first image row (not from the image record, which is looked up
    // by file name only).
    const Query& studies = m_studies;
    LoadedStudy s;
    s.key = o.key;
    const QString fullExam = list.text(QStringLiteral("exam"));
    if (list.recordCount() > 0 && fullExam.left(255) == s.key.listedExam)
        s.key.exam = fullExam;
    s.patientName = list.recordCount() > 0 ? list.text(QStringLiteral("patientname"))
                                           : studies.text(QStringLiteral("patientname"));
    s.doctorName = list.recordCount() > 0 ? list.text(QStringLiteral("doctorname"))
                                          : studies.text(QStringLiteral("doctorname"));
    s.doctorFax = *o.doctorFax;
    s.radiologist = studies.text(QStringLiteral("radiologist"));
    s.radiologistId = studies.text(QStringLiteral("radiologistID"));
    // The account reports are filed under is the window's to complete: a Radiologist's own id
    // comes from the login.
    if (o.reportingRadiologistId)
        s.reportingRadiologistId = *o.reportingRadiologistId;
    const QString group = studies.text(QStringLiteral("fullpath"));
    s.macroGroupId = group.isEmpty() ? QStringLiteral("-1") : group;
    o.loaded = s;
}

std::optional<StudyOpener::FirstPicture> StudyOpener::guessFirstPicture(const QString& patientId,
                                                                        QString* error)
{
    // The study list's order (newest `dates` first, then `status`) picks the study; the image
    // list's order (highest id first) picks its picture.
    Query q(m_dm.MySQLServer1, QStringLiteral("FirstPictureQuery"));
    const bool opened =
        Statement{
            QStringLiteral("select w.filename, w.dos, CAST(w.exam as char(255)) as exam from worklist w"),
            QStringLiteral(
                "join (select dos, CAST(exam as char(255)) as exam from worklist where patientid =:1"),
            QStringLiteral("order by dates DESC, status DESC limit 1) f"),
            QStringLiteral("on w.dos = f.dos and CAST(w.exam as char(255)) = f.exam"),
            QStringLiteral("where w.patientid =:2 order by w.id desc limit 1")}
            .bind(QStringLiteral(":1"), patientId)
            .bind(QStringLiteral(":2"), patientId)
            .openIn(q);
    if (!opened) {
        *error = q.lastError();
        return std::nullopt;
    }
    if (q.recordCount() == 0)
        return std::nullopt;
    return FirstPicture{
        StudyKey::of(patientId, q.text(QStringLiteral("dos")), q.text(QStringLiteral("exam"))),
        images::jpegName(q.text(QStringLiteral("filename")))};
}

bool StudyOpener::openImageRecord(const QString& name, QString* error)
{
    Query& record = m_dm.PatientInfoQ;
    if (Statement{QStringLiteral("select * from worklist where filename=:1")}
            .bind(QStringLiteral(":1"), images::storedName(name))
            .openIn(record))
        return true;
    if (error)
        *error = record.lastError();
    return false;
}

} // namespace talma::viewer
