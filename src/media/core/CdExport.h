#pragma once

#include "media/core/CdFolder.h"
#include "media/core/Outcome.h"
#include "media/core/PdfNames.h"
#include "media/core/StudyRows.h"
#include "media/core/StudySheet.h"
#include "report/core/ReportStudy.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace talma {
class Settings;
class TDataModule1;
class WebClient;
} // namespace talma

namespace talma::media {

// The steps of building a patient's CD folder on the desktop, in the order the export runs them.
// Each returns an outcome; a failed step means the folder is not complete, and the caller stops
// and says so. The windows around it (the question, the download window, the viewer loading each
// study) are the caller's.
class CdExport
{
public:
    CdExport(TDataModule1& dm, WebClient& web, const Settings& settings);

    // Where the desktop is; by default the user's own.
    void setDesktop(const QString& folder) { m_desktop = folder; }
    void setRemoval(Removal how) { m_removal = how; }
    Removal removal() const { return m_removal; }

    // The CD folder (empty before prepareFolder()).
    QString cdPath() const { return m_cdPath; }
    QString imagesFolder() const { return m_cdPath + QStringLiteral("/images"); }
    QString reportsFolder() const { return m_cdPath + QStringLiteral("/Reports"); }
    QString databaseFile() const { return m_cdPath + QStringLiteral("/data.abs"); }

    // The CD folder, created when missing (readable by its owner only: it will hold a patient's
    // reports and pictures), with "images" and "Reports" removed and created anew and empty.
    Outcome prepareFolder();

    // Once the user said Yes: the database of the patient before goes too, so that a build that
    // stops at any later stage leaves nothing of that patient ("Reports" and "images" were emptied
    // by prepareFolder). The viewer program and the autostart files stay.
    Outcome clearEarlierPatient();
    // A build that stopped before the database held this patient's rows alone: the database goes,
    // so the folder never passes for a CD. Best effort; the caller is already telling a failure.
    void discardDatabase();

    // The viewer program and the autostart files, each fetched when it is not there (an empty file
    // counts as not there). The database template of the list is fetched by refreshDatabase().
    static const QStringList& fixedFiles();
    Outcome fetchFixedFiles();

    // The report sheet of one study, with its image pages, in "Reports" under the study's file
    // name. The path written is returned in *written.
    SheetFileOutcome writeStudyReport(StudySheetWriter& writer, const report::ReportStudy& study,
                                      QString* written = nullptr);

    // A fresh "data.abs" from the web server, opened with its tables. The old file goes first,
    // so a failed fetch cannot leave another patient's rows behind.
    Outcome refreshDatabase();

    // The local worklist emptied and filled with every worklist row of the patient, and the
    // images table emptied. `progress` follows the row copy.
    using Progress = std::function<void(int done, int total)>;
    Outcome refillWorklist(const QString& patientId, const Progress& progress = {});

    // J of every worklist row of the patient, in the order the rows were copied.
    QStringList imageNames() const;

private:
    TDataModule1& m_dm;
    WebClient& m_web;
    const Settings& m_settings;
    QString m_desktop;
    QString m_cdPath;
    Removal m_removal = Removal::ToTrash;
    PdfNames m_names;
};

} // namespace talma::media
