#pragma once

#include "app/TrayIcon.h"
#include "app/UpdateCheck.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace talma::ui {
class TPleaseWaitForm;
}
namespace talma::worklist {
class TSelectPatientForm;
}
namespace talma::viewer {
class TForm1;
}
namespace talma::reading {
class ReadingSession;
} // namespace talma::reading
namespace talma::report {
class ReportCommands;
class TEditExamForm;
class TDoneStudiesForm;
class TMultiPrintForm;
} // namespace talma::report
namespace talma::media {
class TDownloadForm;
class TCompareForm;
class CdExportRun;
} // namespace talma::media

namespace talma::app {

class TLoginForm;
class TForgotForm;
class ViewerForMedia;

// Holds what lives for the whole run: settings, the data module, the web client, the session
// record and every window, each created once and only shown and hidden afterwards. It wires the
// windows to each other.
class Shell : public QObject
{
    Q_OBJECT
public:
    explicit Shell(const Settings& settings, QObject* parent = nullptr);
    ~Shell() override;

    // Creates the windows and connects the data module in its turn. False, with startError(),
    // when the database cannot be reached; nothing has been shown then.
    bool create();
    QString startError() const { return m_startError; }

    // The login window alone, centred on the desktop.
    void showLogin();
    // Restores the program from the tray or the task bar and puts its current window in front.
    void bringToFront();

    Context& context() { return m_ctx; }
    const Session& session() const { return m_session; }
    reading::ReadingSession& reading() { return *m_reading; }
    TDataModule1& dataModule() { return m_dm; }
    UpdateCheck& updateCheck() { return m_update; }
    TrayIcon& tray() { return m_tray; }

    TLoginForm* login() const { return m_login.get(); }
    viewer::TForm1* viewer() const { return m_viewer.get(); }
    report::TEditExamForm* editor() const { return m_editor.get(); }
    worklist::TSelectPatientForm* worklist() const { return m_worklist.get(); }
    ui::TPleaseWaitForm* pleaseWait() const { return m_pleaseWait.get(); }
    report::TDoneStudiesForm* doneStudies() const { return m_doneStudies.get(); }
    report::TMultiPrintForm* multiPrint() const { return m_multiPrint.get(); }
    media::TDownloadForm* download() const { return m_download.get(); }
    TForgotForm* forgot() const { return m_forgot.get(); }
    media::TCompareForm* compare() const { return m_compare.get(); }
    media::CdExportRun* cdExport() const { return m_cdExport.get(); }

private:
    void wire();
    void onLoggedIn();
    void onPatientHandedOver(const QString& patientId);
    void onBackToWorklist();
    void onNewerVersion(int version, const QUrl& url);
    void closeEditorPlayer();
    // Before the program ends: true when the editor holds no unsaved report text or the user
    // agrees to discard it.
    bool mayDiscardReport();
    // Every question an exit asks (an unsaved report, a CD being built); true when it may go on.
    bool mayEnd();

    Settings m_settings;
    TDataModule1 m_dm;
    WebClient m_web;
    Session m_session;
    Context m_ctx;
    QString m_startError;

    // Declared in creation order, so they are destroyed in reverse: the viewer keeps a reference
    // into the worklist window and goes first.
    std::unique_ptr<TLoginForm> m_login;
    std::unique_ptr<ui::TPleaseWaitForm> m_pleaseWait;
    std::unique_ptr<worklist::TSelectPatientForm> m_worklist;
    // The study on screen, and every operation on it; the viewer shows it.
    std::unique_ptr<reading::ReadingSession> m_reading;
    std::unique_ptr<viewer::TForm1> m_viewer;
    std::unique_ptr<report::ReportCommands> m_sheet; // the report sheet's commands for the viewer
    std::unique_ptr<report::TEditExamForm> m_editor;
    std::unique_ptr<report::TDoneStudiesForm> m_doneStudies;
    std::unique_ptr<report::TMultiPrintForm> m_multiPrint;
    std::unique_ptr<ViewerForMedia> m_viewerForMedia;
    std::unique_ptr<media::TDownloadForm> m_download;
    std::unique_ptr<TForgotForm> m_forgot;
    std::unique_ptr<media::TCompareForm> m_compare;
    std::unique_ptr<media::CdExportRun> m_cdExport;

    UpdateCheck m_update;
    TrayIcon m_tray;
    QPointer<QWidget> m_lastActive;
};

// Shows a window modally and returns when it is hidden again; dialogs run their own exec().
void execModal(QWidget* window);

} // namespace talma::app
