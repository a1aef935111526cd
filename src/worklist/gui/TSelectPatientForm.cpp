/*
 * Builds the "Select a patient" window: letter buttons, four search boxes, action buttons, a
 * status filter, a note label and the grid. Every fill goes through m_fill into m_list, and the
 * grid shows m_list through WorklistGridModel, whose listRow and gridRow translate between grid
 * rows and list rows because the grid can order rows differently from the list. The grid's current
 * row and the list's current row follow each other in both directions, and m_syncing stops each
 * side from echoing the other's change back. A double click or Enter hands the current patient
 * over through patientHandedOver. Closing the window only asks, then emits closeConfirmed.
 */
#include "worklist/gui/TSelectPatientForm.h"

#include "data/DataModule.h"
#include "data/Session.h"
#include "ui/BusyCursor.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/Shutdown.h"
#include "ui/TPleaseWaitForm.h"
#include "ui/Widgets.h"
#include "worklist/core/WorklistActions.h"
#include "worklist/core/WorklistGridModel.h"
#include "worklist/core/WorklistLog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace talma::worklist {

namespace {

// One grid column: its WorklistList::Column and its starting width in pixels.
struct GridColumn
{
    int column;
    int width;
};

// Left to right as the grid shows them.
constexpr GridColumn kGridColumns[] = {
    {WorklistList::PatientName, 200},
    {WorklistList::PatientId, 115},
    {WorklistList::Dos, 113},
    {WorklistList::DoctorName, 161},
    {WorklistList::Status, 70},
    {WorklistList::Id, 86},
    {WorklistList::Exam2, 327},
    {WorklistList::SoundStatus, 95},
    {WorklistList::TranscriptionStatus, 126},
};

} // namespace

// m_fill is given m_list, which the header declares before m_fill, so the list is already built
// when the fill receives it.
TSelectPatientForm::TSelectPatientForm(Context& ctx, ui::TPleaseWaitForm& pleaseWait, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_pleaseWait(pleaseWait), m_fill(ctx.dm, ctx.session, m_list)
{
    setObjectName(QStringLiteral("TSelectPatientForm"));
    setWindowTitle(QStringLiteral("Select a patient"));
    setAccessibleName(windowTitle());
    ui::startMaximised(this);
    // The hook runs when a fill finishes, so the please-wait window that GetDataBTClick opened
    // closes once the fill ends.
    m_fill.setFinishedHook([this] { m_pleaseWait.close(); });
    buildControls();
    // setUpGrid needs m_grid, which buildControls creates, so this order must stay.
    setUpGrid();
}

TSelectPatientForm::~TSelectPatientForm() = default;

void TSelectPatientForm::buildControls()
{
    using ui::named;
    auto* root = new QVBoxLayout(this);

    auto* panel = named(new QWidget(this), QStringLiteral("Panel1"), QStringLiteral("Search"));
    // Letters and the window's actions on top, the search boxes and the status filter below.
    auto* panelLayout = new QVBoxLayout(panel);
    auto* topRow = new QHBoxLayout;
    auto* searchRow = new QHBoxLayout;
    panelLayout->addLayout(topRow);
    panelLayout->addLayout(searchRow);
    root->addWidget(panel);

    // Letters: A to M on the first row, N to Z on the second.
    auto* letters = new QGridLayout;
    letters->setSpacing(2);
    // Index i goes to row i / 13 and column i % 13: 'a' is i=0 at row 0, column 0, and 'n' is i=13
    // at row 1, column 0. The object name is lower-case and the caption upper-case.
    for (int i = 0; i < 26; ++i) {
        const QString lower(QChar(u'a' + i));
        const QString upper = lower.toUpper();
        auto* b = named(new QPushButton(upper, panel), lower, upper);
        b->setFixedSize(32, 28);
        b->setAutoDefault(false);
        // lower is captured by value, so each button passes its own letter.
        connect(b, &QPushButton::clicked, this, [this, lower] { LetterBTClick(lower); });
        letters->addWidget(b, i / 13, i % 13);
    }
    topRow->addLayout(letters);
    topRow->addStretch(1);

    auto* search = new QGridLayout;
    // Each box's label sits above it in the same grid column, and Enter in any box runs the same
    // search as OK.
    auto addBox = [&](QLineEdit*& edit, const QString& name, const QString& labelName, const QString& caption,
                      int col) {
        auto* label = named(new ui::Label(caption, panel), labelName, caption);
        edit = named(new QLineEdit(panel), name, caption);
        edit->setMinimumWidth(110);
        label->setBuddy(edit);
        connect(edit, &QLineEdit::returnPressed, this, &TSelectPatientForm::SerachBTClick);
        search->addWidget(label, 0, col);
        search->addWidget(edit, 1, col);
    };
    addBox(m_patientid, QStringLiteral("patientid"), QStringLiteral("Label1"), QStringLiteral("Patient ID"),
           0);
    addBox(m_patientname, QStringLiteral("Patientname"), QStringLiteral("Label2"),
           QStringLiteral("Patient Name"), 1);
    addBox(m_refdoctor, QStringLiteral("refdoctor"), QStringLiteral("Label3"),
           QStringLiteral("Referrring Doctor"), 2);
    addBox(m_dos, QStringLiteral("dos"), QStringLiteral("Label4"), QStringLiteral("Date of service"), 3);

    auto button = [&](const QString& name, const QString& caption) {
        auto* b = named(new QPushButton(caption, panel), name, caption);
        b->setAutoDefault(false);
        return b;
    };
    auto* ok = button(QStringLiteral("SerachBT"), QStringLiteral("OK"));
    auto* reset = button(QStringLiteral("RsetBT"), QStringLiteral("Reset"));
    connect(ok, &QPushButton::clicked, this, &TSelectPatientForm::SerachBTClick);
    connect(reset, &QPushButton::clicked, this, &TSelectPatientForm::RsetBTClick);
    search->addWidget(ok, 1, 4);
    search->addWidget(reset, 1, 5);
    searchRow->addLayout(search);
    searchRow->addStretch(1);

    auto* actions = new QGridLayout;
    auto* refresh = button(QStringLiteral("GetDataBT"), QStringLiteral("Refresh And Display All"));
    auto* daily = button(QStringLiteral("DailyReportBT"), QStringLiteral("Daily Report"));
    auto* doneReport = button(QStringLiteral("DoneReportDoneBT"), QStringLiteral("Report For Cases Done"));
    auto* multiPrint = button(QStringLiteral("BTMultiPrint"), QStringLiteral("Print multi report"));
    connect(refresh, &QPushButton::clicked, this, &TSelectPatientForm::GetDataBTClick);
    connect(daily, &QPushButton::clicked, this, &TSelectPatientForm::DailyReportBTClick);
    // Both report buttons only forward signals; the form does nothing else with them.
    connect(doneReport, &QPushButton::clicked, this, &TSelectPatientForm::doneStudiesRequested);
    connect(multiPrint, &QPushButton::clicked, this, &TSelectPatientForm::multiPrintRequested);
    actions->addWidget(refresh, 0, 0);
    actions->addWidget(daily, 0, 1);
    actions->addWidget(doneReport, 1, 0);
    actions->addWidget(multiPrint, 1, 1);

    const QString filterCaption = QStringLiteral("Filter data");
    auto* filterLabel = named(new ui::Label(filterCaption, panel), QStringLiteral("Label5"), filterCaption);
    m_statusCB = named(new QComboBox(panel), QStringLiteral("StatusCB"), filterCaption);
    filterLabel->setBuddy(m_statusCB);
    // The combo starts with no item chosen (index -1) and shows the placeholder until the user
    // picks a status.
    for (const StatusFilterItem& item : statusFilterItems())
        m_statusCB->addItem(item.item);
    m_statusCB->setPlaceholderText(QStringLiteral("Select"));
    m_statusCB->setCurrentIndex(-1);
    // activated, not currentIndexChanged: choosing the shown item again after a fill re-applies it.
    connect(m_statusCB, &QComboBox::activated, this, &TSelectPatientForm::StatusCBChange);
    m_statusCB->setMinimumWidth(130);
    // Column 6 stays empty as a 24-pixel gap between the OK and Reset buttons (columns 4 and 5)
    // and the filter in column 7.
    search->setColumnMinimumWidth(6, 24);
    search->addWidget(filterLabel, 0, 7);
    search->addWidget(m_statusCB, 1, 7);
    topRow->addLayout(actions);

    const QString hint = QStringLiteral("Double click on a row to select a patient");
    root->addWidget(named(new ui::Label(hint, this), QStringLiteral("Label6"), hint));

    // The note stays hidden until a fill leaves a non-empty note.
    m_note = new ui::DataLabel(this);
    m_note->setObjectName(QStringLiteral("NoteLabel"));
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_note->hide();
    root->addWidget(m_note);

    m_grid = named(new QTableView(this), QStringLiteral("cxGrid1"), QStringLiteral("Worklist"));
    m_grid->setToolTip(QStringLiteral("Double click a row, or press Enter, to open the patient"));
    root->addWidget(m_grid, 1);
}

void TSelectPatientForm::setUpGrid()
{
    m_gridModel = new WorklistGridModel(m_list, this);
    m_grid->setModel(m_gridModel);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setDragEnabled(false);
    m_grid->setSortingEnabled(false); // header clicks are handled below: only two columns sort
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();

    QHeaderView* header = m_grid->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    // For each visual position in turn, the wanted model column is moved there from wherever it
    // now sits. Example: at visual 0, PatientName moves to the far left. Later moves only shift
    // sections at or after their own position, so columns already placed stay put. Widths are set
    // by model column.
    for (int visual = 0; visual < int(std::size(kGridColumns)); ++visual) {
        const GridColumn& c = kGridColumns[visual];
        header->moveSection(header->visualIndex(c.column), visual);
        m_grid->setColumnWidth(c.column, c.width);
    }
    // Id and Exam2 get a place and a width but stay hidden.
    m_grid->setColumnHidden(WorklistList::Id, true);
    m_grid->setColumnHidden(WorklistList::Exam2, true);
    ui::showCutCellsInToolTips(m_grid);
    // Applies the role rule once now, before the first WindowActivate.
    FormActivate();

    connect(header, &QHeaderView::sectionClicked, this, &TSelectPatientForm::cxGrid1HeaderClick);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { gridCurrentChanged(current); });
    // The clicked index is pushed into the list first, so the hand-over uses the clicked row.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        gridCurrentChanged(index);
        cxGrid1DBTableView1CellDblClick();
    });
    // Enter on a row opens the patient as a double click does, so the list works without a mouse.
    m_grid->installEventFilter(this);
    // The viewer moves the list's current row while this window is hidden; the grid follows.
    connect(&m_list, &WorklistList::currentChanged, this, &TSelectPatientForm::showListCurrent);
}

// Grid to list: the grid row is translated with listRow, and a negative result is ignored. It also
// returns while showListCurrent is moving the grid. m_syncing is set around setCurrent so the
// list's currentChanged signal does not come straight back into showListCurrent.
void TSelectPatientForm::gridCurrentChanged(const QModelIndex& current)
{
    if (m_syncing || !current.isValid())
        return;
    const int row = m_gridModel->listRow(current.row());
    if (row < 0)
        return;
    m_syncing = true;
    m_list.setCurrent(row);
    m_syncing = false;
}

// List to grid: gridRow of -1 (no current row, or a row the grid lacks) clears the selection.
// Otherwise the whole row is selected through its PatientName cell, the leftmost shown column, and
// scrolled into view.
void TSelectPatientForm::showListCurrent()
{
    if (m_syncing)
        return;
    const int gridRow = m_gridModel->gridRow(m_list.current());
    m_syncing = true;
    if (gridRow < 0) {
        m_grid->selectionModel()->clear();
    } else {
        const QModelIndex idx = m_gridModel->index(gridRow, WorklistList::PatientName);
        m_grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        m_grid->scrollTo(idx);
    }
    m_syncing = false;
}

SearchBoxes TSelectPatientForm::searchBoxes() const
{
    return {m_patientid->text(), m_patientname->text(), m_refdoctor->text(), m_dos->text()};
}

// The grid stops repainting while the list is rebuilt. Only a Filled result resets the grid's sort
// and hides its indicator, moves the grid to the list's current row and shows or hides the note.
// Messages appear after repainting resumes: Refused gives a warning, Failed an error, and any
// other result shows nothing.
void TSelectPatientForm::runFill(const QString& mode)
{
    ui::BusyCursor wait;
    m_grid->setUpdatesEnabled(false);
    const WorklistFill::Result result = m_fill.run(mode, searchBoxes());
    if (result == WorklistFill::Result::Filled) {
        m_gridModel->resetSort();
        m_grid->horizontalHeader()->setSortIndicatorShown(false);
        showListCurrent();
        m_note->setText(m_fill.note());
        m_note->setAccessibleName(m_fill.note());
        m_note->setVisible(!m_fill.note().isEmpty());
    }
    m_grid->setUpdatesEnabled(true);
    if (result == WorklistFill::Result::Refused)
        ui::dialogs().warning(m_fill.message());
    else if (result == WorklistFill::Result::Failed)
        ui::dialogs().error(m_fill.message());
}

// An empty mode asks for the full fill; the finished hook closes the please-wait window opened
// here.
void TSelectPatientForm::GetDataBTClick()
{
    m_pleaseWait.showNow();
    runFill(QString());
}

void TSelectPatientForm::SerachBTClick()
{
    runFill(kSearchMode);
}

// Only empties the boxes; no fill runs.
void TSelectPatientForm::RsetBTClick()
{
    m_patientid->clear();
    m_patientname->clear();
    m_refdoctor->clear();
    m_dos->clear();
}

// The letter is lower-cased, so "A" and "a" ask for the same fill.
void TSelectPatientForm::LetterBTClick(const QString& letter)
{
    runFill(letter.toLower());
}

// Opens, with the desktop's default handler, the report address built from the web settings and
// the session id.
void TSelectPatientForm::DailyReportBTClick()
{
    QDesktopServices::openUrl(dailyReportUrl(m_ctx.web, m_ctx.session.id));
}

// An index below 0 means only the placeholder shows, so there is nothing to apply. The chosen text
// filters m_list directly, with no new fill.
void TSelectPatientForm::StatusCBChange()
{
    if (m_statusCB->currentIndex() < 0)
        return;
    m_grid->setUpdatesEnabled(false);
    applyStatusFilter(m_list, m_statusCB->currentText());
    m_grid->setUpdatesEnabled(true);
}

// Does nothing without a current row. The busy cursor stays for the whole emit, which also covers
// any receivers connected directly.
void TSelectPatientForm::cxGrid1DBTableView1CellDblClick()
{
    const WorklistRow* row = m_list.currentRow();
    if (!row)
        return;
    ui::BusyCursor wait;
    emit patientHandedOver(row->patientid);
}

// The log line names no patient; the user sees the database's text.
void TSelectPatientForm::handOverFailed(const QString& error)
{
    qCWarning(lcWorklist) << "study list of the chosen patient failed";
    ui::dialogs().error(error);
}

// headerClicked decides whether the column sorts and in which order, and returns false for the
// columns that do not sort, leaving the header unchanged. After a sort the top row becomes
// current, and through gridCurrentChanged so does the list's.
void TSelectPatientForm::cxGrid1HeaderClick(int column)
{
    Qt::SortOrder order;
    if (!m_gridModel->headerClicked(column, &order))
        return;
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
    if (m_gridModel->rowCount() > 0) {
        const QModelIndex top = m_gridModel->index(0, WorklistList::PatientName);
        m_grid->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        m_grid->scrollTo(top);
        m_grid->setFocus();
    }
}

// The transcription status column shows only for transcriptionists.
void TSelectPatientForm::FormActivate()
{
    // The account can change between logins; both report buttons stay visible for every role.
    m_grid->setColumnHidden(WorklistList::TranscriptionStatus, !m_ctx.session.isTranscriptionist());
}

bool TSelectPatientForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    // The list is where the keyboard starts (not the first letter button): arrows pick a
    // patient and Enter opens it; Tab reaches the search boxes.
    if (e->type() == QEvent::Show && !focusWidget())
        m_grid->setFocus(Qt::OtherFocusReason);
    return QWidget::event(e);
}

// plain ignores only the keypad flag, so the keypad's Enter counts but Shift+Enter or Ctrl+Enter
// pass on to the table. An Enter that counts is consumed even with no current index, so the table
// never handles it.
bool TSelectPatientForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_grid && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const QModelIndex current = m_grid->currentIndex();
            if (current.isValid()) {
                gridCurrentChanged(current);
                cxGrid1DBTableView1CellDblClick();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TSelectPatientForm::closeEvent(QCloseEvent* e)
{
    // The application ends the program on Yes; the window itself never just goes away.
    e->ignore();
    if (ui::askCloseProgram())
        emit closeConfirmed();
}

} // namespace talma::worklist
