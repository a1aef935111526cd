#include "viewer/gui/TForm1.h"

#include "data/DataModule.h"
#include "data/ImageFetcher.h"
#include "data/Session.h"
#include "dicom/core/ViewWindow.h"
#include "reading/core/ReadingSession.h"
#include "reading/core/SheetCommands.h"
#include "report/core/ReportEditorPreparation.h"
#include "ui/BusyCursor.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "ui/Shutdown.h"
#include "ui/Titles.h"
#include "ui/Widgets.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyGridModel.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImagePane.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/LeftPanel.h"
#include "viewer/gui/StudyActionsPanel.h"
#include "viewer/gui/StudyPanel.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "viewer/gui/TopBarPanel.h"
#include "viewer/gui/ViewerKeys.h"
#include "viewer/gui/ViewerStatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

namespace talma::viewer {

namespace {

constexpr int kLeftPanelWidth = 357;
constexpr int kSizeBar = 7;

} // namespace

TForm1::TForm1(Context& ctx, reading::ReadingSession& session, QWidget* parent)
    : QMainWindow(parent), m_ctx(ctx), m_reading(session)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(ui::mainCaption());
    ui::startMaximised(this);

    loader().setThumbnailBox(ThumbnailStrip::pictureBox());
    m_reading.prefetch().setThumbnailBox(ThumbnailStrip::pictureBox());

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Panel3 = new TopBarPanel(central);
    outer->addWidget(Panel3);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(kSizeBar);
    m_splitter->setChildrenCollapsible(false);
    // The centre comes first: the tool panel embeds controls of the view.
    m_images = new ImagePane(m_splitter);
    m_gridModel = new StudyGridModel(m_reading.studies(), this);
    Panel1 = new LeftPanel(m_images->ImageEnView1, m_images->ImageEnProc1, m_gridModel, m_splitter);
    m_splitter->addWidget(Panel1);
    m_splitter->addWidget(m_images);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kLeftPanelWidth, 1000});
    outer->addWidget(m_splitter, 1);
    setCentralWidget(central);

    connectControls();
    connectLoader();
    m_keys = new ViewerKeys(this, imageTools(), thumbnailStrip(), ctx.settings);
    new ViewerStatus(this, loader(), m_reading.prefetch(), ctx.dm.MySQLServer1);

    showImageRecord();
    PatientInfosDSDataChange();
    followStudyCursor();
    showSession();
}

TForm1::~TForm1() = default;

void TForm1::connectControls()
{
    connect(Panel3->BTImpression, &QPushButton::clicked, this, &TForm1::BTImpressionClick);
    connect(Panel3->ShowReportBT, &QPushButton::clicked, this, &TForm1::ShowReportBTClick);
    connect(Panel3->SaveReportBT, &QPushButton::clicked, this, &TForm1::SaveReportBTClick);

    connect(&study(), &StudyPanel::studyRowChosen, this, [this](int row) {
        Query& studies = m_reading.studies();
        if (row != studies.recNo())
            studies.moveTo(row);
    });
    connect(&study(), &StudyPanel::displayRequested, this, [this] { startDisplay(); });

    const StudyActionsPanel& a = actions();
    connect(a.NextPatientBT, &QPushButton::clicked, this, &TForm1::NextPatientBTClick);
    connect(a.PrevBT, &QPushButton::clicked, this, &TForm1::PrevBTClick);
    connect(a.Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(a.BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    connect(a.SetNegative, &QPushButton::clicked, this, &TForm1::SetNegativeClick);
    connect(a.BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(a.FaxBT, &QPushButton::clicked, this, &TForm1::FaxBTClick);
    connect(a.BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(a.Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(a.BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);

    connect(thumbnailStrip(), &ThumbnailStrip::imageSelected, this, &TForm1::ImageEnMView1ImageSelect);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::onFocusWindowChanged);

    // Data-aware parts follow their slots.
    TDataModule1& dm = m_ctx.dm;
    connect(&dm.PatientInfoQ, &Query::changed, this, &TForm1::showImageRecord);
    connect(&dm.PatientInfoQ, &Query::changed, this, &TForm1::PatientInfosDSDataChange);
    connect(&dm.ImagesListQ, &Query::changed, this, &TForm1::PatientInfosDSDataChange);
    connect(&m_reading.studies(), &Query::changed, this, &TForm1::followStudyCursor);

    // The view draws the session's picture on screen, its undo copy and history with it.
    imageView()->setPicture(&m_reading.picture());
    connect(&m_reading, &reading::ReadingSession::changed, this, &TForm1::showSession);
    connect(&m_reading, &reading::ReadingSession::erased, this, &TForm1::onErased);
    connect(&m_reading, &reading::ReadingSession::loadEnded, this,
            [this](bool, const reading::ReadingOutcome& outcome) { say(outcome); });
}

StudyLoader& TForm1::loader() const
{
    return m_reading.loader();
}

void TForm1::connectLoader()
{
    StudyLoader* l = &loader();
    connect(l, &StudyLoader::fullImageReady, this, &TForm1::onFullImage);
    connect(l, &StudyLoader::fullDataReady, this, &TForm1::onFullData);
    connect(l, &StudyLoader::thumbnailsReady, this,
            [this](int, const QStringList& captions, const QList<QImage>& pictures) {
                thumbnailStrip()->appendCells(captions, pictures);
            });
    connect(l, &StudyLoader::progress, this, [this](int appended, int total) {
        study().StripProgress->setText(QStringLiteral("%1 of %2").arg(appended).arg(total));
    });
    connect(l, &StudyLoader::imagesFinished, this, &TForm1::onImagesFinished);
    connect(l, &StudyLoader::imageListOpened, this, [this] { repaint(); });
    connect(l, &StudyLoader::cellImageReady, this, &TForm1::onCellImage);
}

// ---------------------------------------------------------------------------------- controls

StudyPanel& TForm1::study() const
{
    return *Panel1->study;
}

StudyActionsPanel& TForm1::actions() const
{
    return *Panel1->actions;
}

ThumbnailStrip* TForm1::thumbnailStrip() const
{
    return m_images->ImageEnMView1;
}

ImageView* TForm1::imageView() const
{
    return m_images->ImageEnView1;
}

ImageTools* TForm1::imageTools() const
{
    return Panel1->tools;
}

ui::RichTextBox* TForm1::resultBox() const
{
    return actions().ResultText;
}

ui::RichTextBox* TForm1::impressionBox() const
{
    return actions().ImpressionText;
}

QTableView* TForm1::studyGrid() const
{
    return study().wwDBGrid1;
}

// ------------------------------------------------------------------------------ data-aware

bool TForm1::imageRecordIsForeign()
{
    // The record is found by file name alone, and two studies may share a file name. A row of the
    // study on screen is taken when there is one; any other row is another patient's or study's.
    Query& record = m_ctx.dm.PatientInfoQ;
    const std::optional<LoadedStudy>& shown = m_reading.loaded();
    if (!shown || !record.isOpen() || record.recordCount() == 0)
        return false;
    if (StudyKey::fromRow(record).sameStudy(shown->key))
        return false;
    const int patient = record.fieldIndex(QStringLiteral("patientid"));
    const int dos = record.fieldIndex(QStringLiteral("dos"));
    const int exam = record.fieldIndex(QStringLiteral("exam"));
    for (int row = 0; row < record.recordCount(); ++row) {
        if (record.valueAt(row, patient).toString() == shown->key.patientId &&
            record.valueAt(row, dos).toString() == shown->key.dos &&
            record.valueAt(row, exam).toString().left(255) == shown->key.listedExam) {
            record.moveTo(row);
            return false;
        }
    }
    return true;
}

void TForm1::showImageRecord()
{
    if (imageRecordIsForeign())
        Panel3->showForeignRecord();
    else
        Panel3->showRecord(m_ctx.dm.PatientInfoQ);
}

void TForm1::PatientInfosDSDataChange()
{
    const Query& record = m_ctx.dm.PatientInfoQ;
    if (imageRecordIsForeign()) {
        actions().showReport({}, {});
        return;
    }
    actions().showReport(record.text(QStringLiteral("resultat")), record.text(QStringLiteral("impression")));
}

void TForm1::followStudyCursor()
{
    const Query& studies = m_reading.studies();
    study().followRow(studies.isOpen() ? studies.recNo() : -1);
}

void TForm1::showSession()
{
    // The labels describe the study on screen, never the row the grid's cursor is on.
    study().DocFacility->setText(m_reading.docFacility());
    study().SoundBYLabel->setText(m_reading.soundBy());
    study().StudyIDText->setText(m_reading.studyNumber());
    study().DocIDLabel->setText(m_reading.docId());
}

bool TForm1::say(const reading::ReadingOutcome& outcome)
{
    using Kind = reading::ReadingOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Done:
        return true;
    case Kind::Failed:
        ui::dialogs().error(outcome.error);
        return false;
    case Kind::ChangedElsewhere:
        ui::dialogs().warning(
            QStringLiteral("This study was saved elsewhere meanwhile (%1); nothing was done.")
                .arg(outcome.storedTimeStamp));
        return false;
    case Kind::Refused:
        break;
    }
    switch (outcome.refusal) {
    case reading::Refusal::NoStudyLoaded:
        ui::dialogs().warning(
            QStringLiteral("No study is displayed. Select a study and press Display first."));
        break;
    case reading::Refusal::RowMoved:
        ui::dialogs().warning(
            QStringLiteral("The selected study is not the study on screen. Press Display to "
                           "show it first; nothing was done."));
        break;
    case reading::Refusal::StudyGone:
        ui::dialogs().error(QStringLiteral("This study is no longer in the worklist; nothing was done."));
        break;
    case reading::Refusal::NoPicture:
        ui::dialogs().warning(QStringLiteral("No picture is displayed; nothing was printed."));
        break;
    case reading::Refusal::PictureElsewhere:
        ui::dialogs().warning(QStringLiteral("The picture on screen is not of the study on screen. Press "
                                             "Display to show the study again; nothing was printed."));
        break;
    case reading::Refusal::ResultsMissing:
    case reading::Refusal::ImpressionMissing:
    case reading::Refusal::NotRead:
    case reading::Refusal::NoNormalReport:
    case reading::Refusal::NoSheet:
    case reading::Refusal::SheetTextsUnread:
    case reading::Refusal::SheetRowGone:
    case reading::Refusal::Cancelled:
    case reading::Refusal::NoPrinter:
    case reading::Refusal::None:
        // Worded by the window that asked: the editor, the quick report, the report sheet's commands.
        break;
    }
    return false;
}

QString TForm1::examBoxText() const
{
    return Panel3->RzDBMemoStudy->toPlainText();
}

QString TForm1::patientFieldText() const
{
    return Panel3->RzDBEdit2->text();
}

QList<int> TForm1::selectedStudyRows() const
{
    return study().selectedRows();
}

// --------------------------------------------------------------------------------- loading

void TForm1::setLoadBusy(bool on)
{
    m_loadBusy = on;
    updateBusy();
}

void TForm1::setCellBusy(bool on)
{
    m_cellBusy = on;
    updateBusy();
}

void TForm1::updateBusy()
{
    const bool busy = m_loadBusy || m_cellBusy;
    study().setWaiting(busy);
    if (busy && !m_busyCursor)
        m_busyCursor.emplace();
    else if (!busy)
        m_busyCursor.reset();
}

void TForm1::BTDisplayClick()
{
    // Callers act on the loaded study as soon as this returns: the worklist hand-over and the
    // patient buttons leave the viewer on it, the CD export loads study after study. So the load
    // is waited for here, in a local event loop that keeps the window painting and answering
    // input; a load started meanwhile (or EraseAll) ends this one and this call returns early.
    // The "Display" button and the grid start a load without waiting.
    bool ended = false;
    QEventLoop loop;
    runPendingShowActivation();
    loader().cancel();
    const auto done = connect(&loader(), &StudyLoader::loaded, &loop, [&] {
        ended = true;
        loop.quit();
    });
    if (startDisplay() && !ended)
        loop.exec();
    disconnect(done);
}

bool TForm1::startDisplay()
{
    runPendingShowActivation();
    loader().cancelCellImage();
    setCellBusy(false);

    studyGrid()->clearSelection();
    setLoadBusy(true);
    thumbnailStrip()->clear();
    study().StripProgress->hide();

    // The full-size image is on its way once the image list is known; the emptied window is
    // painted (imageListOpened) and the other database steps run while it travels. Nothing of it
    // can show before the event loop runs, so the user still sees the empty window first.
    const reading::ReadingOutcome o = m_reading.load();
    if (!o.ok()) {
        setLoadBusy(false);
        say(o);
        return false;
    }
    return true;
}

void TForm1::onFullImage(const QImage& image)
{
    // The session has put the image into its picture on screen, which the view draws. A first
    // view the archive rendered is noted, for its full data to replace it when that comes.
    m_previewUid = image.text(QString::fromLatin1(kPreviewKey));
    m_previewKey = m_previewUid.isEmpty() ? 0 : imageView()->image().cacheKey();
    // On screen now, before the first thumbnail cell is added.
    imageView()->viewport()->repaint();
    m_ctx.dm.ImagesListQ.first();
    setLoadBusy(false);
    const int total = m_ctx.dm.ImagesListQ.recordCount();
    if (total > 0) {
        study().StripProgress->setText(QStringLiteral("0 of %1").arg(total));
        study().StripProgress->show();
    }
}

void TForm1::onFullData(const QImage& image)
{
    // The data replaces the first view only while that view is on screen untouched, and only with
    // the data of its own instance: a picture the tools changed meanwhile stays as it is (in 8 bits).
    const QString uid = std::exchange(m_previewUid, QString());
    const qint64 key = std::exchange(m_previewKey, 0);
    if (key == 0 || imageView()->image().cacheKey() != key || !imageView()->displayAdjust().isIdentity() ||
        imageView()->hasFullPicture())
        return;
    const std::shared_ptr<const dicom::Picture> full =
        dicom::PictureShelf::find(image.text(QString::fromLatin1(dicom::kPictureKey)));
    if (!full || full->sopInstanceUid != uid)
        return;
    // The same picture of the same study, now with its data: it keeps its source, so Print and
    // every copy still know which study it shows.
    m_reading.picture().show(image, m_reading.picture().source());
}

void TForm1::onImagesFinished(bool completed)
{
    study().StripProgress->hide();
    if (!completed)
        setLoadBusy(false);
}

void TForm1::ImageEnMView1ImageSelect(int index)
{
    setCellBusy(true);
    m_reading.selectCell(thumbnailStrip()->caption(index));
}

void TForm1::onCellImage(const QImage&, const QString& jpeg)
{
    const reading::ReadingOutcome opened = m_reading.openCellRecord(jpeg);
    setCellBusy(false);
    say(opened);
}

void TForm1::EraseAll()
{
    m_reading.eraseAll();
}

void TForm1::onErased()
{
    setCellBusy(false);
    thumbnailStrip()->clear();
}

const LoadedStudy* TForm1::studyOnScreen()
{
    if (!say(m_reading.studyInHand()))
        return nullptr;
    return &*m_reading.loaded();
}

void TForm1::UpdateDisplaySoundby()
{
    const reading::ReadingOutcome o = m_reading.refreshSoundBy();
    if (o.kind == reading::ReadingOutcome::Kind::Failed)
        say(o);
}

void TForm1::BTImpressionClick()
{
    const LoadedStudy* shown = studyOnScreen();
    if (!shown)
        return;
    QString error;
    if (!report::prepareReportEditor(m_ctx.dm, shown->macroGroupId, shown->reportingRadiologistId,
                                     m_reading.ImageRowFile, &error)) {
        ui::dialogs().error(error);
        return;
    }
    emit editReportRequested();
}

// ------------------------------------------------------------------------------ navigation

void TForm1::moveToPatient(bool previous)
{
    if (say(m_reading.stepPatient(previous ? reading::PatientStep::Previous : reading::PatientStep::Next)))
        BTDisplayClick();
}

void TForm1::NextPatientBTClick()
{
    moveToPatient(true);
}

void TForm1::PrevBTClick()
{
    moveToPatient(false);
}

void TForm1::Button1Click()
{
    emit backToWorklistRequested();
}

// ------------------------------------------------------------------------------ activation

void TForm1::FormActivate()
{
    emit activating();
    actions().SetNegative->hide();
    QFile::remove(QDir::current().filePath(QStringLiteral("signature.jpg")));

    const Session& session = m_ctx.session;
    actions().SetNegative->setVisible(session.writesReports());
    Panel3->BTImpression->setVisible(session.writesReports());
    study().YourIDCaption->setVisible(session.isRadiologist());
    study().DocIDLabel->setVisible(session.isRadiologist());

    say(m_reading.activate());
}

void TForm1::runPendingShowActivation()
{
    if (!isVisible())
        return;
    // Back from another window that has just gone away (the worklist's hand-over): the viewer is
    // about to become active. Another window of the program that stays in front (a download
    // window loading study after study) is not a reason to run the activation.
    const QWidget* active = QApplication::activeWindow();
    const bool comingBack = m_returnActivationDue && !isActiveWindow() && (!active || !active->isVisible());
    if (!m_showActivationPending && !comingBack)
        return;
    m_showActivationPending = false;
    m_returnActivationDue = false;
    FormActivate();
}

bool TForm1::event(QEvent* e)
{
    // Back from the tray: the user comes back to the viewer as it was.
    if (e->type() == QEvent::WindowActivate && ui::takeRestoring(this)) {
        m_showActivationPending = false;
        m_returnActivationDue = false;
    }
    if (e->type() == QEvent::WindowActivate && (m_showActivationPending || m_returnActivationDue)) {
        m_showActivationPending = false;
        m_returnActivationDue = false;
        FormActivate();
    }
    return QMainWindow::event(e);
}

void TForm1::showEvent(QShowEvent* e)
{
    // A restore by the window manager, or from the tray, is not a new activation by the program.
    if (!e->spontaneous() && !ui::isRestoring(this)) {
        m_showActivationPending = true;
        // Keyboard work starts on the image, not in the first header field: there the arrows walk
        // the strip (in the study grid they would move the study cursor instead), and Tab
        // reaches the grid.
        if (!focusWidget() || focusWidget() == Panel3->RzDBEdit1)
            imageView()->setFocus();
    }
    QMainWindow::showEvent(e);
}

void TForm1::onFocusWindowChanged(QWindow* window)
{
    // Coming back from another window of the program (a dialog, the editor, the worklist) is an
    // activation; coming back from another application, or from a menu or tooltip, is not.
    if (!window || window == windowHandle() || ui::isRestoring(this))
        return;
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return;
    m_returnActivationDue = true;
}

void TForm1::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (ui::askCloseProgram())
        emit closeConfirmed();
}

// ----------------------------------------------------------------------------- report sheet

void TForm1::ShowReportBTClick()
{
    // Refused before anything else, also where the report windows are missing, so the user always
    // learns why nothing happens.
    if (studyOnScreen() && m_sheet) {
        if (m_reading.WithImages)
            m_sheet->saveReport();
        else
            m_sheet->showReport();
    }
    m_reading.WithImages = false;
}

void TForm1::SaveReportBTClick()
{
    m_reading.WithImages = true;
    ShowReportBTClick();
    m_reading.WithImages = false;
}

void TForm1::preparemyreport()
{
    if (m_sheet)
        m_sheet->build(m_reading.WithImages);
}

std::optional<QString> TForm1::frxReport1GetValue(const QString& VarName) const
{
    return m_reading.sheetData().variable(VarName);
}

void TForm1::frxReport1BeforePrint()
{
    m_reading.reloadSignature();
}

void TForm1::BitBtn1Click()
{
    if (m_sheet)
        say(m_sheet->printPicture());
}

void TForm1::FaxBTClick()
{
    m_reading.WithImages = false;
    if (studyOnScreen() && m_sheet)
        m_sheet->fax();
}

void TForm1::BitBtn4Click()
{
    m_reading.WithImages = true;
    if (studyOnScreen() && m_sheet)
        m_sheet->mail();
    m_reading.WithImages = false;
}

} // namespace talma::viewer
