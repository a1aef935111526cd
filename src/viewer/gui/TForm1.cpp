#include "viewer/gui/TForm1.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "report/core/ReportEditorPreparation.h"
#include "report/core/SheetCommands.h"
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
#include "viewer/gui/Navigation.h"
#include "viewer/gui/StudyActionsPanel.h"
#include "viewer/gui/StudyPanel.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "viewer/gui/TopBarPanel.h"
#include "viewer/gui/ViewerKeys.h"
#include "viewer/gui/ViewerStatus.h"
#include "worklist/core/WorklistList.h"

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

TForm1::TForm1(Context& ctx, worklist::WorklistList& worklist, QWidget* parent)
    : QMainWindow(parent), m_ctx(ctx), m_worklist(worklist)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(ui::mainCaption());
    ui::startMaximised(this);

    m_loader = new StudyLoader(ctx.dm, ctx.web, ctx.session, this);
    m_loader->setThumbnailBox(ThumbnailStrip::pictureBox());
    m_prefetch = new PatientPrefetch(ctx.settings, ctx.web, ctx.dm.WorklistQuery.lines(), this);
    m_prefetch->setThumbnailBox(ThumbnailStrip::pictureBox());
    m_loader->setPrefetch(m_prefetch);
    // Another worklist, filter or order: what was fetched ahead may no longer be the next patient.
    connect(&m_worklist, &QAbstractItemModel::modelReset, m_prefetch, &PatientPrefetch::drop);
    connect(&m_worklist, &QAbstractItemModel::layoutChanged, m_prefetch, &PatientPrefetch::drop);
    connect(&m_worklist, &QAbstractItemModel::rowsInserted, m_prefetch, &PatientPrefetch::drop);
    connect(&m_worklist, &QAbstractItemModel::rowsRemoved, m_prefetch, &PatientPrefetch::drop);
    connect(&m_worklist, &QAbstractItemModel::dataChanged, m_prefetch, &PatientPrefetch::drop);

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
    m_gridModel = new StudyGridModel(m_ctx.dm.WorklistQuery, this);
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
    new ViewerStatus(this, *m_loader, *m_prefetch, ctx.dm.MySQLServer1);

    showImageRecord();
    PatientInfosDSDataChange();
    followStudyCursor();
}

TForm1::~TForm1()
{
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

void TForm1::connectControls()
{
    connect(Panel3->BTImpression, &QPushButton::clicked, this, &TForm1::BTImpressionClick);
    connect(Panel3->ShowReportBT, &QPushButton::clicked, this, &TForm1::ShowReportBTClick);
    connect(Panel3->SaveReportBT, &QPushButton::clicked, this, &TForm1::SaveReportBTClick);

    connect(&study(), &StudyPanel::studyRowChosen, this, [this](int row) {
        Query& studies = m_ctx.dm.WorklistQuery;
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
    connect(&dm.WorklistQuery, &Query::changed, this, &TForm1::followStudyCursor);
}

void TForm1::connectLoader()
{
    connect(m_loader, &StudyLoader::fullImageReady, this, &TForm1::onFullImage);
    connect(m_loader, &StudyLoader::thumbnailsReady, this,
            [this](int, const QStringList& captions, const QList<QImage>& pictures) {
                thumbnailStrip()->appendCells(captions, pictures);
            });
    connect(m_loader, &StudyLoader::progress, this, [this](int appended, int total) {
        study().StripProgress->setText(QStringLiteral("%1 of %2").arg(appended).arg(total));
    });
    connect(m_loader, &StudyLoader::imagesFinished, this, &TForm1::onImagesFinished);
    connect(m_loader, &StudyLoader::imageListOpened, this, [this] { repaint(); });
    connect(m_loader, &StudyLoader::loaded, this, &TForm1::onLoaded);
    connect(m_loader, &StudyLoader::cellImageReady, this, &TForm1::onCellImage);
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
    const std::optional<LoadedStudy>& shown = m_ctx.reading.Loaded;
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
    const Query& studies = m_ctx.dm.WorklistQuery;
    study().followStudy(studies.text(QStringLiteral("uniquenumber")),
                        studies.isOpen() ? studies.recNo() : -1);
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
    if (busy && !m_cursorSet)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && m_cursorSet)
        QApplication::restoreOverrideCursor();
    m_cursorSet = busy;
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
    m_loader->cancel();
    const auto done = connect(m_loader, &StudyLoader::loaded, &loop, [&] {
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
    m_loader->cancel();
    m_loader->cancelCellImage();
    setCellBusy(false);

    studyGrid()->clearSelection();
    setLoadBusy(true);
    thumbnailStrip()->clear();
    imageView()->clear();
    study().StripProgress->hide();

    // The full-size image is on its way once the image list is known; the emptied window is
    // painted (imageListOpened) and the other database steps run while it travels. Nothing of it
    // can show before the event loop runs, so the user still sees the empty window first. Until
    // this load has succeeded, nothing is on screen to act on.
    m_ctx.reading.Loaded.reset();
    const StudyOpening o = m_loader->load();
    ReadingState& reading = m_ctx.reading;
    reading.CurrentPatientId = o.key.patientId;
    reading.MacroGroupID = o.fullpath;
    if (o.docFacility)
        study().DocFacility->setText(*o.docFacility);
    if (o.doctorFax)
        reading.DoctorFax = *o.doctorFax;
    if (o.docId)
        study().DocIDLabel->setText(*o.docId);
    if (o.reportingRadiologistId)
        reading.ReportingRadiologistID = *o.reportingRadiologistId;
    if (o.imageRowFile) {
        reading.ImageRowFile = *o.imageRowFile;
        UpdateDisplaySoundby();
    }
    if (o.loaded) {
        LoadedStudy loaded = *o.loaded;
        loaded.reportingRadiologistId = reading.ReportingRadiologistID;
        reading.Loaded = loaded;
        // The image record was opened before the study was known as the one on screen.
        showImageRecord();
        PatientInfosDSDataChange();
    }
    if (!o.ok()) {
        setLoadBusy(false);
        ui::dialogs().error(o.error);
        return false;
    }
    return true;
}

void TForm1::onLoaded(bool, const QString& error)
{
    if (!error.isEmpty())
        ui::dialogs().error(error);
}

void TForm1::onFullImage(const QImage& image)
{
    if (image.isNull())
        imageView()->clear();
    else
        imageView()->setImage(image);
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

void TForm1::onImagesFinished(bool completed)
{
    study().StripProgress->hide();
    if (!completed) {
        setLoadBusy(false);
        return;
    }
    // The patient "Next Patient >>" would open, in the list's own filter and order; none on the
    // last row, where the press reloads the patient shown.
    const int current = m_worklist.current();
    if (current >= 0 && current + 1 < m_worklist.count())
        m_prefetch->prefetch(m_worklist.at(current + 1).patientid);
}

void TForm1::ImageEnMView1ImageSelect(int index)
{
    setCellBusy(true);
    const QString caption = thumbnailStrip()->caption(index);
    m_ctx.reading.ImageRowFile = m_ctx.dm.ImagesListQ.text(QStringLiteral("filename"));
    m_loader->fetchCellImage(caption);
}

void TForm1::onCellImage(const QImage& image, const QString& jpeg)
{
    if (image.isNull())
        imageView()->clear();
    else
        imageView()->setImage(image);
    QString error;
    const bool opened = m_loader->openImageRecord(jpeg, &error);
    setCellBusy(false);
    if (!opened)
        ui::dialogs().error(error);
}

void TForm1::EraseAll()
{
    m_loader->cancel();
    m_loader->cancelCellImage();
    setCellBusy(false);
    thumbnailStrip()->clear();
    imageView()->clear();
    m_ctx.dm.PatientInfoQ.close();
    // Nothing of the study that was shown may reach the next patient's fax or comparison.
    ReadingState& reading = m_ctx.reading;
    reading.Loaded.reset();
    reading.DoctorFax.clear();
    reading.CurrentPatientId.clear();
}

const LoadedStudy* TForm1::studyOnScreen()
{
    switch (studyInHand(m_ctx.reading.Loaded, m_ctx.dm.WorklistQuery)) {
    case StudyInHand::OnScreen:
        return &*m_ctx.reading.Loaded;
    case StudyInHand::NoneLoaded:
        ui::dialogs().warning(
            QStringLiteral("No study is displayed. Select a study and press Display first."));
        return nullptr;
    case StudyInHand::RowMoved:
        ui::dialogs().warning(
            QStringLiteral("The selected study is not the study on screen. Press Display to "
                           "show it first; nothing was done."));
        return nullptr;
    }
    return nullptr;
}

void TForm1::UpdateDisplaySoundby()
{
    study().SoundBYLabel->clear();
    study().SoundBYLabel->setText(soundByLine(m_ctx.dm.WorklistQuery));
}

void TForm1::BTImpressionClick()
{
    const LoadedStudy* shown = studyOnScreen();
    if (!shown)
        return;
    QString error;
    ReadingState& reading = m_ctx.reading;
    reading.MacroGroupID = shown->macroGroupId;
    if (!report::prepareReportEditor(m_ctx.dm, shown->macroGroupId, shown->reportingRadiologistId,
                                     reading.ImageRowFile, &error)) {
        ui::dialogs().error(error);
        return;
    }
    emit editReportRequested();
}

// ------------------------------------------------------------------------------ navigation

void TForm1::moveToPatient(int step)
{
    m_ctx.reading.ReloadOnActivate = true;
    const QString patientId = stepPatient(m_worklist, step < 0 ? PatientStep::Previous : PatientStep::Next);
    EraseAll();
    // The newest picture travels while the study list and the image list are read.
    QString error;
    if (!m_loader->fetchAhead(patientId, &error) || !reopenStudyList(m_ctx.dm, patientId, &error)) {
        ui::dialogs().error(error);
        return;
    }
    UpdateDisplaySoundby();
    BTDisplayClick();
}

void TForm1::NextPatientBTClick()
{
    moveToPatient(-1);
}

void TForm1::PrevBTClick()
{
    moveToPatient(+1);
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

    if (!m_ctx.reading.ReloadOnActivate)
        return;
    EraseAll();
    QString error;
    if (!reopenStudyList(m_ctx.dm, currentWorklistPatient(m_worklist), &error)) {
        ui::dialogs().error(error);
        return;
    }
    UpdateDisplaySoundby();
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

report::ReportStudy TForm1::currentStudy() const
{
    const std::optional<LoadedStudy>& shown = m_ctx.reading.Loaded;
    return shown ? report::ReportStudy::of(*shown) : report::ReportStudy{};
}

void TForm1::ShowReportBTClick()
{
    // Refused before anything else, also where the report windows are missing, so the user always
    // learns why nothing happens.
    if (studyOnScreen() && m_sheet) {
        if (m_ctx.reading.WithImages)
            m_sheet->saveReport(currentStudy());
        else
            m_sheet->showReport(currentStudy());
    }
    m_ctx.reading.WithImages = false;
}

void TForm1::SaveReportBTClick()
{
    m_ctx.reading.WithImages = true;
    ShowReportBTClick();
    m_ctx.reading.WithImages = false;
}

void TForm1::preparemyreport()
{
    if (m_sheet)
        m_sheet->build(currentStudy(), m_ctx.reading.WithImages);
}

std::optional<QString> TForm1::frxReport1GetValue(const QString& VarName) const
{
    if (!m_sheet)
        return std::nullopt;
    return m_sheet->data().variable(VarName);
}

void TForm1::frxReport1BeforePrint()
{
    if (m_sheet)
        m_sheet->reloadSignature(currentStudy());
}

void TForm1::BitBtn1Click()
{
    if (m_sheet)
        m_sheet->printImage(imageView()->image());
}

void TForm1::FaxBTClick()
{
    m_ctx.reading.WithImages = false;
    const LoadedStudy* shown = studyOnScreen();
    if (shown && m_sheet)
        m_sheet->fax(currentStudy(), shown->doctorFax);
}

void TForm1::BitBtn4Click()
{
    m_ctx.reading.WithImages = true;
    if (studyOnScreen() && m_sheet)
        m_sheet->mail(currentStudy());
    m_ctx.reading.WithImages = false;
}

} // namespace talma::viewer
