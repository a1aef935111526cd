#include "viewer/gui/TForm1.h"

#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "report/core/SheetCommands.h"
#include "ui/BusyIndicator.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"
#include "ui/Shutdown.h"
#include "ui/Titles.h"
#include "ui/Widgets.h"
#include "viewer/core/ReportEditorPreparation.h"
#include "viewer/core/StudyGridModel.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/Navigation.h"
#include "viewer/core/StudyGridModel.h"
#include "viewer/core/ReportEditorPreparation.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/core/WorklistList.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

namespace talma::viewer {

using ui::named;

namespace {

constexpr int kLeftPanelWidth = 357;
constexpr int kRightPanelWidth = 138;
constexpr int kSizeBar = 7;
constexpr int kReportResizing = 180;

QString withShortcut(const QString& hint, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(hint, keys.toString(QKeySequence::NativeText));
}

ui::DataLabel* dataLabel(QWidget* parent, const QString& name, const QString& caption)
{
    auto* label = new ui::DataLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    return named(new QPushButton(caption, parent), name, caption);
}

// Red bold, as the top bar marks what the radiologist must not miss.
void markRedBold(QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::Text, Qt::red);
    p.setColor(QPalette::WindowText, Qt::red);
    w->setPalette(p);
}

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

    Panel3 = named(new QWidget(central), QStringLiteral("Panel3"), QStringLiteral("Study header"));
    buildTopBar(Panel3);
    outer->addWidget(Panel3);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(kSizeBar);
    m_splitter->setChildrenCollapsible(false);

    // The centre and the thumbnail column come first: the tool panel embeds controls of the view.
    auto* centre = new QWidget(m_splitter);
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    ImageEnView1 = new ImageView(centre);
    ImageEnProc1 = new ImageProcessor(ImageEnView1);
    ImageEnProc1->setObjectName(QStringLiteral("ImageEnProc1"));
    Panel2 = named(new QWidget(centre), QStringLiteral("Panel2"), QStringLiteral("Thumbnails"));
    Panel2->setFixedWidth(kRightPanelWidth);
    auto* rightLayout = new QVBoxLayout(Panel2);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    ImageEnMView1 =
        named(new ThumbnailStrip(Panel2), QStringLiteral("ImageEnMView1"), QStringLiteral("Thumbnails"));
    rightLayout->addWidget(ImageEnMView1);
    centreLayout->addWidget(ImageEnView1, 1);
    centreLayout->addWidget(Panel2);

    Panel1 = named(new QScrollArea(m_splitter), QStringLiteral("Panel1"), QStringLiteral("Tools"));
    Panel1->setWidgetResizable(true);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panelContent = new QWidget(Panel1);
    buildLeftPanel(panelContent);
    Panel1->setWidget(panelContent);

    m_splitter->addWidget(Panel1);
    m_splitter->addWidget(centre);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kLeftPanelWidth, 1000});
    outer->addWidget(m_splitter, 1);
    setCentralWidget(central);

    connect(m_tools, &ImageTools::hideToolsRequested, Panel1, &QWidget::hide);
    connect(m_tools, &ImageTools::displayToolsRequested, Panel1, &QWidget::show);

    // Data-aware parts follow their slots.
    TDataModule1& dm = m_ctx.dm;
    connect(&dm.PatientInfoQ, &Query::changed, this, &TForm1::showImageRecord);
    connect(&dm.PatientInfoQ, &Query::changed, this, &TForm1::PatientInfosDSDataChange);
    connect(&dm.ImagesListQ, &Query::changed, this, &TForm1::PatientInfosDSDataChange);
    connect(&dm.WorklistQuery, &Query::changed, this, &TForm1::followStudyCursor);

    connect(m_loader, &StudyLoader::fullImageReady, this, &TForm1::onFullImage);
    connect(m_loader, &StudyLoader::thumbnailsReady, this,
            [this](int, const QStringList& captions, const QList<QImage>& pictures) {
                ImageEnMView1->appendCells(captions, pictures);
            });
    connect(m_loader, &StudyLoader::progress, this, [this](int appended, int total) {
        StripProgress->setText(QStringLiteral("%1 of %2").arg(appended).arg(total));
    });
    connect(m_loader, &StudyLoader::imagesFinished, this, &TForm1::onImagesFinished);
    connect(m_loader, &StudyLoader::imageListOpened, this, [this] { repaint(); });
    connect(m_loader, &StudyLoader::loaded, this, &TForm1::onLoaded);
    connect(m_loader, &StudyLoader::cellImageReady, this, &TForm1::onCellImage);
    connect(ImageEnMView1, &ThumbnailStrip::imageSelected, this, &TForm1::ImageEnMView1ImageSelect);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::onFocusWindowChanged);

    showImageRecord();
    PatientInfosDSDataChange();
    followStudyCursor();
}

TForm1::~TForm1()
{
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

// ------------------------------------------------------------------------------------ layout

void TForm1::buildTopBar(QWidget* bar)
{
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    auto field = [bar](const QString& name, const QString& caption) {
        auto* label = named(new QLabel(caption, bar), name + QStringLiteral("Label"), caption.trimmed());
        auto* edit = named(new QLineEdit(bar), name, QString(caption).remove(QLatin1Char(':')).trimmed());
        label->setBuddy(edit);
        return std::pair{label, edit};
    };
    auto memo = [bar](const QString& name, const QString& caption) {
        auto* label = named(new QLabel(caption, bar), name + QStringLiteral("Label"), caption.trimmed());
        auto* edit =
            named(new QPlainTextEdit(bar), name, QString(caption).remove(QLatin1Char(':')).trimmed());
        edit->setFixedHeight(44);
        edit->setTabChangesFocus(true);
        markRedBold(edit);
        label->setBuddy(edit);
        return std::pair{label, edit};
    };

    auto [dosLabel, dos] = field(QStringLiteral("RzDBEdit1"), QStringLiteral("D.O.S :"));
    auto [patientLabel, patient] = field(QStringLiteral("RzDBEdit2"), QStringLiteral("Patient:"));
    auto [doctorLabel, doctor] = field(QStringLiteral("RzDBEdit4"), QStringLiteral("Doctor name:"));
    auto [examLabel, exam] = memo(QStringLiteral("RzDBMemoStudy"), QStringLiteral("Exam:"));
    auto [reasonLabel, reason] = memo(QStringLiteral("RzDBMemo1"), QStringLiteral("Reason of exam :"));
    RzDBEdit1 = dos;
    RzDBEdit2 = patient;
    RzDBEdit4 = doctor;
    RzDBMemoStudy = exam;
    RzDBMemo1 = reason;
    dos->setMaximumWidth(110);

    auto* statusLabel = named(new QLabel(QStringLiteral("Status:"), bar), QStringLiteral("DBText1Label"),
                              QStringLiteral("Status:"));
    DBText1 = dataLabel(bar, QStringLiteral("DBText1"), QStringLiteral("Status"));
    markRedBold(DBText1);
    statusLabel->setBuddy(DBText1);

    ShowReportBT = button(bar, QStringLiteral("ShowReportBT"), QStringLiteral("Report"));
    SaveReportBT = button(bar, QStringLiteral("SaveReportBT"), QStringLiteral("Save Report"));
    BTImpression = button(bar, QStringLiteral("BTImpression"), QStringLiteral("Edit report"));
    const QKeySequence editKeys(Qt::CTRL | Qt::Key_E);
    BTImpression->setShortcut(editKeys);
    BTImpression->setToolTip(withShortcut(QStringLiteral("Open the report editor"), editKeys));
    connect(BTImpression, &QPushButton::clicked, this, &TForm1::BTImpressionClick);
    connect(ShowReportBT, &QPushButton::clicked, this, &TForm1::ShowReportBTClick);
    connect(SaveReportBT, &QPushButton::clicked, this, &TForm1::SaveReportBTClick);

    grid->addWidget(dosLabel, 0, 0);
    grid->addWidget(dos, 0, 1);
    grid->addWidget(patientLabel, 0, 2);
    grid->addWidget(patient, 0, 3);
    grid->addWidget(doctorLabel, 0, 4);
    grid->addWidget(doctor, 0, 5);
    grid->addWidget(statusLabel, 0, 6);
    grid->addWidget(DBText1, 0, 7);
    grid->addWidget(examLabel, 1, 0);
    grid->addWidget(exam, 1, 1, 1, 3);
    grid->addWidget(reasonLabel, 1, 4);
    grid->addWidget(reason, 1, 5, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ShowReportBT);
    buttons->addWidget(SaveReportBT);
    buttons->addWidget(BTImpression);
    grid->addLayout(buttons, 0, 8, 2, 1);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(5, 2);
}

void TForm1::buildLeftPanel(QWidget* panel)
{
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    m_tools = new ImageTools(ImageEnView1, ImageEnProc1, panel);
    v->addWidget(m_tools);

    // The wait display keeps its room while hidden, so the panel does not jump during a load.
    auto* waitRow = new QHBoxLayout;
    Wait2 = named(new ui::BusyIndicator(panel), QStringLiteral("Wait2"), QStringLiteral("Downloading"));
    Wait2->setFixedSize(24, 24);
    Wait1 = named(new QLabel(QStringLiteral("Downloading...."), panel), QStringLiteral("Wait1"),
                  QStringLiteral("Downloading...."));
    StripProgress = dataLabel(panel, QStringLiteral("StripProgress"), QStringLiteral("Thumbnails loaded"));
    for (QWidget* w : {static_cast<QWidget*>(Wait2), static_cast<QWidget*>(Wait1), static_cast<QWidget*>(StripProgress)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
        w->hide();
    }
    waitRow->addWidget(Wait2);
    waitRow->addWidget(Wait1);
    waitRow->addStretch(1);
    waitRow->addWidget(StripProgress);
    v->addLayout(waitRow);

    DocFacility = dataLabel(panel, QStringLiteral("DocFacility"), QStringLiteral("Doc facility"));
    SoundBYLabel = dataLabel(panel, QStringLiteral("SoundBYLabel"), QStringLiteral("Sound recorded by"));
    v->addWidget(DocFacility);
    v->addWidget(SoundBYLabel);

    auto* idRow = new QHBoxLayout;
    YourIDCaption = named(new QLabel(QStringLiteral("Your ID : "), panel), QStringLiteral("YourIDCaption"),
                          QStringLiteral("Your ID"));
    DocIDLabel = dataLabel(panel, QStringLiteral("DocIDLabel"), QStringLiteral("Your ID"));
    YourIDCaption->setBuddy(DocIDLabel);
    idRow->addWidget(YourIDCaption);
    idRow->addWidget(DocIDLabel, 1);
    v->addLayout(idRow);

    auto* studyRow = new QHBoxLayout;
    auto* studyCaption = named(new QLabel(QStringLiteral("Study ID : "), panel), QStringLiteral("StudyIDCaption"),
                               QStringLiteral("Study ID"));
    StudyIDText = dataLabel(panel, QStringLiteral("StudyIDText"), QStringLiteral("Study ID"));
    StudyIDText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    studyCaption->setBuddy(StudyIDText);
    studyRow->addWidget(studyCaption);
    studyRow->addWidget(StudyIDText, 1);
    v->addLayout(studyRow);

    m_gridModel = new StudyGridModel(m_ctx.dm.WorklistQuery, this);
    wwDBGrid1 = named(new QTableView(panel), QStringLiteral("wwDBGrid1"), QStringLiteral("Studies"));
    wwDBGrid1->setModel(m_gridModel);
    wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setAlternatingRowColors(false); // the model paints the silver rows itself
    wwDBGrid1->verticalHeader()->hide();
    wwDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    // The panel is narrow: the exam takes what the short columns leave.
    QHeaderView* header = wwDBGrid1->horizontalHeader();
    header->setMinimumSectionSize(30);
    header->setSectionResizeMode(StudyGridModel::Exam, QHeaderView::Stretch);
    header->resizeSection(StudyGridModel::Status, 46);
    header->resizeSection(StudyGridModel::Dos, 74);
    header->resizeSection(StudyGridModel::Voice, 62);
    header->resizeSection(StudyGridModel::Selected, 56);
    wwDBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wwDBGrid1->setWordWrap(false);
    wwDBGrid1->setMinimumHeight(120);
    connect(wwDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                Query& studies = m_ctx.dm.WorklistQuery;
                if (current.isValid() && current.row() != studies.recNo())
                    studies.moveTo(current.row());
            });
    connect(wwDBGrid1, &QTableView::doubleClicked, this, [this] { startDisplay(); });
    v->addWidget(wwDBGrid1);

    BTDisplay = button(panel, QStringLiteral("BTDisplay"), QStringLiteral("Display"));
    const QKeySequence displayKeys(Qt::Key_F5);
    BTDisplay->setShortcut(displayKeys);
    BTDisplay->setToolTip(withShortcut(QStringLiteral("Load the selected study"), displayKeys));
    connect(BTDisplay, &QPushButton::clicked, this, [this] { startDisplay(); });
    v->addWidget(BTDisplay);

    auto* navRow = new QHBoxLayout;
    NextPatientBT = button(panel, QStringLiteral("NextPatientBT"), QStringLiteral("<<Previous Patient"));
    PrevBT = button(panel, QStringLiteral("PrevBT"), QStringLiteral("Next Patient >>"));
    const QKeySequence previousKeys(Qt::CTRL | Qt::Key_PageUp);
    const QKeySequence nextKeys(Qt::CTRL | Qt::Key_PageDown);
    NextPatientBT->setShortcut(previousKeys);
    NextPatientBT->setToolTip(withShortcut(QStringLiteral("Previous patient of the worklist"), previousKeys));
    PrevBT->setShortcut(nextKeys);
    PrevBT->setToolTip(withShortcut(QStringLiteral("Next patient of the worklist"), nextKeys));
    connect(NextPatientBT, &QPushButton::clicked, this, &TForm1::NextPatientBTClick);
    connect(PrevBT, &QPushButton::clicked, this, &TForm1::PrevBTClick);
    navRow->addWidget(NextPatientBT);
    navRow->addWidget(PrevBT);
    v->addLayout(navRow);

    Button1 = button(panel, QStringLiteral("Button1"), QStringLiteral("<<< Back to Worklist"));
    const QKeySequence backKeys(Qt::Key_Escape);
    Button1->setToolTip(withShortcut(QStringLiteral("Back to the worklist"), backKeys));
    // Escape in a text box belongs to the box: a slip of the finger while typing must not leave the
    // patient.
    auto* back = new QShortcut(backKeys, this);
    connect(back, &QShortcut::activated, this, [this] {
        const QWidget* f = QApplication::focusWidget();
        const bool typing = qobject_cast<const QLineEdit*>(f) || qobject_cast<const QTextEdit*>(f) ||
                            qobject_cast<const QPlainTextEdit*>(f) || qobject_cast<const QAbstractSpinBox*>(f);
        if (!typing)
            Button1->click();
    });
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    v->addWidget(Button1);

    auto reportBox = [panel, v](const QString& name, const QString& caption) {
        auto* label = named(new QLabel(caption, panel), name + QStringLiteral("Label"), caption);
        auto* box = named(new ui::RichTextBox(panel), name, QString(caption).remove(QLatin1Char(':')));
        box->setFixedSize(313, 48);
        label->setBuddy(box);
        v->addWidget(label);
        v->addWidget(box);
        return box;
    };
    ResultText = reportBox(QStringLiteral("ResultText"), QStringLiteral("Result:"));
    ImpressionText = reportBox(QStringLiteral("ImpressionText"), QStringLiteral("Impression:"));

    auto* actions = new QGridLayout;
    BitBtn3 = button(panel, QStringLiteral("BitBtn3"), QStringLiteral("Compare"));
    BitBtn1 = button(panel, QStringLiteral("BitBtn1"), QStringLiteral("Print"));
    FaxBT = button(panel, QStringLiteral("FaxBT"), QStringLiteral("Fax"));
    BitBtn4 = button(panel, QStringLiteral("BitBtn4"), QStringLiteral("Send Mail"));
    Button2 = button(panel, QStringLiteral("Button2"), QStringLiteral("Create a CD"));
    BitBtn5 = button(panel, QStringLiteral("BitBtn5"), QStringLiteral("Dictated"));
    SetNegative = button(panel, QStringLiteral("SetNegative"), QStringLiteral("Set negative result"));
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    connect(SetNegative, &QPushButton::clicked, this, &TForm1::SetNegativeClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(FaxBT, &QPushButton::clicked, this, &TForm1::FaxBTClick);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    actions->addWidget(BitBtn3, 0, 0);
    actions->addWidget(BitBtn1, 0, 1);
    actions->addWidget(FaxBT, 1, 0);
    actions->addWidget(BitBtn4, 1, 1);
    actions->addWidget(Button2, 2, 0);
    actions->addWidget(BitBtn5, 2, 1);
    actions->addWidget(SetNegative, 3, 0, 1, 2);
    v->addLayout(actions);
    v->addStretch(1);
}

// ------------------------------------------------------------------------------ data-aware

void TForm1::showImageRecord()
{
    const Query& record = m_ctx.dm.PatientInfoQ;
    RzDBEdit1->setText(record.text(QStringLiteral("dos")));
    RzDBEdit2->setText(record.text(QStringLiteral("patientname")));
    RzDBEdit4->setText(record.text(QStringLiteral("doctorname")));
    RzDBMemoStudy->setPlainText(record.text(QStringLiteral("exam")));
    RzDBMemo1->setPlainText(record.text(QStringLiteral("examreason")));
    DBText1->setText(record.text(QStringLiteral("status")));
}

void TForm1::PatientInfosDSDataChange()
{
    const Query& record = m_ctx.dm.PatientInfoQ;
    const QString impression = record.text(QStringLiteral("impression"));
    const QString result = record.text(QStringLiteral("resultat"));
    ImpressionText->loadHtml(impression);
    ImpressionText->setResizing(kReportResizing);
    ResultText->loadHtml(result);
    ResultText->setResizing(kReportResizing);
}

void TForm1::followStudyCursor()
{
    const Query& studies = m_ctx.dm.WorklistQuery;
    StudyIDText->setText(studies.text(QStringLiteral("uniquenumber")));
    const int row = studies.isOpen() ? studies.recNo() : -1;
    const QModelIndex current = wwDBGrid1->currentIndex();
    if (row >= 0 && (!current.isValid() || current.row() != row))
        wwDBGrid1->selectionModel()->setCurrentIndex(m_gridModel->index(row, 0),
                                                     QItemSelectionModel::NoUpdate);
}

QString TForm1::examBoxText() const
{
    return RzDBMemoStudy->toPlainText();
}

QString TForm1::patientFieldText() const
{
    return RzDBEdit2->text();
}

QList<int> TForm1::selectedStudyRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : wwDBGrid1->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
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
    Wait1->setVisible(busy);
    Wait2->setVisible(busy);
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

    wwDBGrid1->clearSelection();
    setLoadBusy(true);
    ImageEnMView1->clear();
    ImageEnView1->clear();
    StripProgress->hide();

    // The full-size image is on its way once the image list is known; the emptied window is
    // painted (imageListOpened) and the other database steps run while it travels. Nothing of it
    // can show before the event loop runs, so the user still sees the empty window first.
    const StudyOpening o = m_loader->load();
    ReadingState& reading = m_ctx.reading;
    reading.CurrentPatientId = o.patientId;
    reading.MacroGroupID = o.fullpath;
    if (o.docFacility)
        DocFacility->setText(*o.docFacility);
    if (o.doctorFax)
        reading.DoctorFax = *o.doctorFax;
    if (o.docId)
        DocIDLabel->setText(*o.docId);
    if (o.reportingRadiologistId)
        reading.ReportingRadiologistID = *o.reportingRadiologistId;
    if (o.imageRowFile) {
        reading.ImageRowFile = *o.imageRowFile;
        UpdateDisplaySoundby();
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
        ImageEnView1->clear();
    else
        ImageEnView1->setImage(image);
    // On screen now, before the first thumbnail cell is added.
    ImageEnView1->viewport()->repaint();
    m_ctx.dm.ImagesListQ.first();
    setLoadBusy(false);
    const int total = m_ctx.dm.ImagesListQ.recordCount();
    if (total > 0) {
        StripProgress->setText(QStringLiteral("0 of %1").arg(total));
        StripProgress->show();
    }
}

void TForm1::onImagesFinished(bool completed)
{
    StripProgress->hide();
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
    const QString caption = ImageEnMView1->caption(index);
    m_ctx.reading.ImageRowFile = m_ctx.dm.ImagesListQ.text(QStringLiteral("filename"));
    m_loader->fetchCellImage(caption);
}

void TForm1::onCellImage(const QImage& image, const QString& jpeg)
{
    if (image.isNull())
        ImageEnView1->clear();
    else
        ImageEnView1->setImage(image);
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
    ImageEnMView1->clear();
    ImageEnView1->clear();
    m_ctx.dm.PatientInfoQ.close();
}

void TForm1::UpdateDisplaySoundby()
{
    SoundBYLabel->clear();
    SoundBYLabel->setText(soundByLine(m_ctx.dm.WorklistQuery));
}

void TForm1::BTImpressionClick()
{
    QString error;
    ReadingState& reading = m_ctx.reading;
    if (!prepareReportEditor(m_ctx.dm, &reading.MacroGroupID, reading.ReportingRadiologistID,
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
    QString error;
    if (!reopenStudyList(m_ctx.dm, patientId, &error)) {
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
    SetNegative->hide();
    QFile::remove(QDir::current().filePath(QStringLiteral("signature.jpg")));

    const Session& session = m_ctx.session;
    SetNegative->setVisible(session.writesReports());
    BTImpression->setVisible(session.writesReports());
    YourIDCaption->setVisible(session.isRadiologist());
    DocIDLabel->setVisible(session.isRadiologist());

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
        // Keyboard work starts in the study grid, not in the first header field.
        if (!focusWidget() || focusWidget() == RzDBEdit1)
            wwDBGrid1->setFocus();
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
    return report::ReportStudy::fromRow(m_ctx.dm.WorklistQuery);
}

void TForm1::ShowReportBTClick()
{
    if (m_sheet) {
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
        m_sheet->printImage(ImageEnView1->image());
}

void TForm1::FaxBTClick()
{
    m_ctx.reading.WithImages = false;
    if (m_sheet)
        m_sheet->fax(currentStudy(), m_ctx.reading.DoctorFax);
}

void TForm1::BitBtn4Click()
{
    m_ctx.reading.WithImages = true;
    if (m_sheet)
        m_sheet->mail(currentStudy());
    m_ctx.reading.WithImages = false;
}

} // namespace talma::viewer
