#pragma once

#include "data/StudyKey.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talma {
class TDataModule1;
class Query;
struct Session;
} // namespace talma

namespace talma::viewer {

// What opening the current study found. A value stays unset when a database step before it
// failed; the steps that ran stay done.
struct StudyOpening
{
    StudyKey key; // the study row's: its exam is the listed one until the image list gives it in full
    QString fullpath;
    QStringList jpegNames; // J of every image row, in image-list order (highest id first)
    std::optional<QString> docFacility;
    std::optional<QString> doctorFax;
    std::optional<QString> docId;
    std::optional<QString> reportingRadiologistId; // only a Transcriptionist takes the study's
    std::optional<QString> imageRowFile;
    // The study as it is now on screen; set only when every step succeeded.
    std::optional<LoadedStudy> loaded;
    bool listOpened = false; // the image list was read; an opening made any other way is a failure
    QString error;           // the database's text for the step that failed
    bool ok() const { return listOpened && error.isEmpty(); }
};

// The statements that open the current study of the study list: its image list, then the
// referring doctor, the reporting radiologist, the image row file and the image record.
class StudyOpener
{
public:
    // `studies` is the study list whose current row the opening takes.
    StudyOpener(TDataModule1& dm, const Query& studies, const Session& session)
        : m_dm(dm), m_studies(studies), m_session(session)
    {
    }

    StudyOpening openImageList();
    // The steps after the image list; runs only on an opening that is still ok.
    void openDetails(StudyOpening& o);
    // Reopens the image record for an image name (every ".jpg" in it is looked up as ".dcm").
    bool openImageRecord(const QString& name, QString* error);

    // The study a patient's study list will show first and the J name of its newest image row, in
    // one statement that needs no study list: the newest picture can then travel while the list
    // is read. A guess: when two studies tie in the list's order, the list may put the other one
    // first. Nothing when the patient has no study, or when the statement failed (then with the
    // database's text in `error`).
    struct FirstPicture
    {
        StudyKey key;
        QString jpeg;
    };
    std::optional<FirstPicture> guessFirstPicture(const QString& patientId, QString* error);

private:
    TDataModule1& m_dm;
    const Query& m_studies;
    const Session& m_session;
};

} // namespace talma::viewer
