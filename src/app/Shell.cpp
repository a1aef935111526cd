/*
 * Owns every window and service of one run and connects them. The constructor ties the data
 * module, web client, update check and the shared context to the settings; create builds the
 * windows in dependency order, connects to the database, builds the windows that come after the
 * connection, then wires the signals. Control passes from login to worklist to viewer and back to
 * the worklist; every exit path asks mayEnd first, which puts the unsaved-report question before
 * the CD export's. execModal runs any window modally, and bringToFront answers a second start of
 * the program.
 */
#include "app/Shell.h"

#include "app/AppLog.h"
#include "app/TForgotForm.h"
#include "app/TLoginForm.h"
#include "app/ViewerForMedia.h"
#include "dictation/gui/DictatedAction.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/TCompareForm.h"
#include "media/gui/TDownloadForm.h"
#include "reading/core/ReadingSession.h"
#include "report/gui/QuickReport.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/TDoneStudiesForm.h"
#include "report/gui/TEditExamForm.h"
#include "report/gui/TMediaPlayer.h"
#include "report/gui/TMultiPrintForm.h"
#include "ui/Dialogs.h"
#include "ui/Shutdown.h"
#include "ui/TPleaseWaitForm.h"
#include "ui/Titles.h"
#include "ui/Widgets.h"
#include "viewer/gui/TForm1.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>

namespace talma::app {

namespace {

// Quits a local event loop when the watched window is hidden or closed.
class HideWatcher : public QObject
{
public:
    // Filters the watched window's events; it has no parent and lives on the caller's stack beside
    // the loop it quits.
    HideWatcher(QWidget* w, QEventLoop& loop) : m_loop(loop) { w->installEventFilter(this); }

protected:
    // Returns false so the Hide and Close events still reach the window; the watcher only
    // observes.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide || e->type() == QEvent::Close)
            m_loop.quit();
        return false;
    }

private:
    QEventLoop& m_loop;
};

} // namespace

// A QDialog uses its own exec; any other widget gets an application-modal local event loop that
// ends when the window is hidden or closed.
void execModal(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->exec();
        return;
    }
    // Saved and put back afterwards, so a window shown normally elsewhere is not left modal.
    const Qt::WindowModality before = window->windowModality();
    // Qt ignores a modality change on a visible window until it is shown again, hence the hide
    // first.
    if (window->isVisible())
        window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(window, loop);
    window->show();
    window->raise();
    window->activateWindow();
    loop.exec(QEventLoop::DialogExec);
    // The filter is taken off before the watcher and the loop go out of scope.
    window->removeEventFilter(&watcher);
    window->setWindowModality(before);
}

Shell::Shell(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_dm(m_settings),
      m_web(m_settings.webBase()), m_ctx{m_settings, m_dm, m_web, m_session}, m_update(m_web)
{
    // Megabytes to bytes: 10 gives 10 × 1024 × 1024 = 10485760. The cast to qint64 comes before
    // the multiplying, so a value such as 4096 (4294967296 bytes) does not overflow int.
    m_web.setLimits(qint64(m_settings.webMaxBodyMb) * 1024 * 1024, m_settings.webDeadlineSeconds);
}

Shell::~Shell() = default;

bool Shell::create()
{
    // The login window first: it is the main window. The please-wait window and the worklist
    // window come before the viewer because the viewer walks the worklist window's list and
    // the worklist window covers its fills with the please-wait window.
    m_login = std::make_unique<TLoginForm>(m_ctx, m_session);
    m_pleaseWait = std::make_unique<ui::TPleaseWaitForm>();
    m_worklist = std::make_unique<worklist::TSelectPatientForm>(m_ctx, *m_pleaseWait);
    m_reading = std::make_unique<reading::ReadingSession>(m_ctx);
    m_reading->setWorklist(&m_worklist->list());
    m_viewer = std::make_unique<viewer::TForm1>(m_ctx, *m_reading);
    m_sheet = std::make_unique<report::ReportCommands>(*m_reading, m_viewer.get());
    m_viewer->setSheetCommands(m_sheet.get());
    // The regional formats as they are at start-up, for the report time stamps of the whole run.
    m_editor = std::make_unique<report::TEditExamForm>(m_ctx, *m_reading, m_sheet.get(), QLocale::system());

    // On failure create returns false with the server's text in m_startError; the later windows
    // and wire are skipped, and run shows the error and exits.
    if (!m_dm.connectToServer()) {
        m_startError = m_dm.connectError();
        qCWarning(lcApp) << "database unreachable at start-up";
        return false;
    }

    // These windows are built only once the connection is up.
    m_doneStudies = std::make_unique<report::TDoneStudiesForm>(m_ctx);
    m_multiPrint = std::make_unique<report::TMultiPrintForm>(m_ctx);
    // Download, compare and CD export reach the viewer only through this wrapper.
    m_viewerForMedia = std::make_unique<ViewerForMedia>(*m_viewer);
    m_download = std::make_unique<media::TDownloadForm>(m_ctx);
    m_download->setViewer(m_viewerForMedia.get());
    m_forgot = std::make_unique<TForgotForm>(m_ctx);
    m_compare = std::make_unique<media::TCompareForm>(m_ctx);
    m_compare->setViewer(m_viewerForMedia.get());
    m_cdExport = std::make_unique<media::CdExportRun>(m_ctx, *m_viewerForMedia, *m_download);

    // Last, because the connections reach windows made in both halves of create.
    wire();
    return true;
}

void Shell::wire()
{
    connect(m_login.get(), &TLoginForm::loggedIn, this, &Shell::onLoggedIn);
    // The update check starts each time the login window emits activated.
    connect(m_login.get(), &TLoginForm::activated, this, [this] { m_update.start(); });
    connect(m_login.get(), &TLoginForm::forgotPasswordRequested, this,
            [this] { m_forgot->execOver(m_login.get()); });
    connect(&m_update, &UpdateCheck::newerVersionOffered, this, &Shell::onNewerVersion);

    connect(m_worklist.get(), &worklist::TSelectPatientForm::patientHandedOver, this,
            &Shell::onPatientHandedOver);
    connect(m_worklist.get(), &worklist::TSelectPatientForm::doneStudiesRequested, this, [this] {
        m_doneStudies->centreOn(m_login.get());
        execModal(m_doneStudies.get());
    });
    connect(m_worklist.get(), &worklist::TSelectPatientForm::multiPrintRequested, this,
            [this] { execModal(m_multiPrint.get()); });
    // Both close paths, here and from the viewer, pass mayEnd before ending, each with its own
    // ExitPath.
    connect(m_worklist.get(), &worklist::TSelectPatientForm::closeConfirmed, this, [this] {
        if (mayEnd())
            ui::endProgram(ui::ExitPath::WorklistClosed);
    });

    connect(m_viewer.get(), &viewer::TForm1::backToWorklistRequested, this, &Shell::onBackToWorklist);
    connect(m_viewer.get(), &viewer::TForm1::editReportRequested, this, [this] {
        m_editor->KeepText = false;
        m_editor->show();
        m_editor->raise();
        m_editor->activateWindow();
    });
    // Any activation of the viewer closes the editor's media player.
    connect(m_viewer.get(), &viewer::TForm1::activating, this, &Shell::closeEditorPlayer);
    connect(m_viewer.get(), &viewer::TForm1::createCdRequested, this, [this] { m_cdExport->run(); });
    connect(m_viewer.get(), &viewer::TForm1::compareRequested, this, [this] { execModal(m_compare.get()); });
    connect(m_viewer.get(), &viewer::TForm1::closeConfirmed, this, [this] {
        if (mayEnd())
            ui::endProgram(ui::ExitPath::ViewerClosed);
    });
    connect(m_viewer.get(), &viewer::TForm1::dictatedRequested, this,
            [this] { dictation::sayDictated(m_reading->markDictated()); });
    connect(m_viewer.get(), &viewer::TForm1::negativeResultRequested, this,
            [this] { report::fileNegativeResult(*m_reading); });

    // The tray watches the three main windows; its exit is held by the same mayEnd as the close
    // buttons.
    m_tray.watch(m_login.get());
    m_tray.watch(m_worklist.get());
    m_tray.watch(m_viewer.get());
    m_tray.setExitGuard([this] { return mayEnd(); });
    m_tray.install();

    // Remember which of our windows the user had in front, for a second start that asks us back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            m_lastActive = now->window();
    });
}

void Shell::showLogin()
{
    m_login->adjustSize();
    m_login->centreOnScreen();
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
}

void Shell::onLoggedIn()
{
    // Set before the worklist loads, so the reading session knows which radiologist is reporting.
    m_reading->ReportingRadiologistID = m_session.id;
    m_login->hide();
    // Painted before GetDataBTClick starts the fill, so the user sees the worklist while it loads.
    ui::showPaintedNow(m_worklist.get());
    m_worklist->activateWindow();
    m_worklist->GetDataBTClick();
}

void Shell::onPatientHandedOver(const QString& patientId)
{
    // The CD export holds the viewer's controls; the worklist is the one way around them.
    if (m_cdExport && !m_cdExport->mayMove())
        return;
    // On failure the worklist stays up and shows the error itself; the viewer is never shown.
    if (const reading::ReadingOutcome opened = m_reading->handOver(patientId); !opened.ok()) {
        m_worklist->handOverFailed(opened.error);
        return;
    }
    m_worklist->hide();
    m_viewer->showMaximized();
    m_viewer->raise();
    m_viewer->activateWindow();
    // The viewer runs its pending activation (which empties it while the reload flag is set)
    // before it loads, whenever the window manager delivers the activation itself.
    m_viewer->BTDisplayClick();
}

void Shell::onBackToWorklist()
{
    m_worklist->show();
    m_worklist->raise();
    m_worklist->activateWindow();
}

void Shell::onNewerVersion(int version, const QUrl& url)
{
    ui::dialogs().information(QStringLiteral("A newer version of %1 is available: version %2.\n"
                                             "You can get it from:\n%3")
                                  .arg(ui::programName(), QString::number(version), url.toDisplayString()));
}

void Shell::closeEditorPlayer()
{
    m_editor->closeMediaPlayer();
}

bool Shell::mayEnd()
{
    // The CD question comes last: its Yes stops the export, which must not happen for an exit
    // that another question then refuses.
    return mayDiscardReport() && (!m_cdExport || m_cdExport->mayEnd());
}

// True when there is no editor or nothing unsaved; after a refusal the editor comes forward so the
// report can be saved.
bool Shell::mayDiscardReport()
{
    if (!m_editor || !m_editor->hasUnsavedReport())
        return true;
    if (ui::dialogs().confirm(
            QStringLiteral("The report for %1 has not been saved.\nDiscard it and close the program?")
                .arg(m_editor->heldStudyName())))
        return true;
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
    return false;
}

void Shell::bringToFront()
{
    qCInfo(lcApp) << "bringing the program to the front";
    // A program hidden to the tray is restored by the tray and nothing else is raised.
    if (m_tray.hiddenToTray()) {
        m_tray.restore();
        return;
    }
    // The remembered window is used only while still visible; otherwise the first visible of
    // viewer, worklist and login, in that order.
    QWidget* target = m_lastActive && m_lastActive->isVisible() ? m_lastActive.data() : nullptr;
    if (!target) {
        for (QWidget* w : {static_cast<QWidget*>(m_viewer.get()), static_cast<QWidget*>(m_worklist.get()),
                           static_cast<QWidget*>(m_login.get())}) {
            if (w && w->isVisible()) {
                target = w;
                break;
            }
        }
    }
    if (!target)
        return;
    // Clears only the minimized bit, so a maximized viewer comes back maximized.
    if (target->isMinimized())
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    target->show();
    target->raise();
    target->activateWindow();
}

} // namespace talma::app
