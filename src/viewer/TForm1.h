#pragma once

#include "data/Context.h"

#include <QMainWindow>
#include <QString>

namespace talma::worklist {
class WorklistList;
}

namespace talma::viewer {

// The study viewer, the main work window.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    TForm1(Context& ctx, worklist::WorklistList& worklist, QWidget* parent = nullptr);
    ~TForm1() override;

    // Members other windows read and write.
    QString CurrentPatientId;
    QString MacroGroupID;
    QString DoctorFax;
    QString ReportingRadiologistID;
    QString ImageRowFile;
    bool ReloadOnActivate = false;

    void BTDisplayClick();
    void EraseAll();
    void UpdateDisplaySoundby();
    void FormActivate();

signals:
    // "Edit report": the application shows the report editor (its KeepText already cleared).
    void editReportRequested();
    // "<<< Back to Worklist"
    void backToWorklistRequested();
    // Start of each activation: the editor lets go of its sound file.
    void activating();
    // Yes to the close question.
    void closeConfirmed();

private:
    Context& m_ctx;
    worklist::WorklistList& m_worklist;
};

} // namespace talma::viewer
