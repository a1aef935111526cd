/*
 * A window that lists the studies done between two dates, with a total cost footer, and prints or
 * exports that list. The bill object runs the query and owns the model. It is activated on each
 * non-spontaneous show, and OK runs it for the chosen dates. Printing and export both read the
 * same model, so they carry whatever the last run listed. GridFooter draws the total under the
 * cost column and follows that column's width and the grid's horizontal scrolling.
 */
#include "report/gui/TDoneStudiesForm.h"

#include "data/Clock.h"
#include "data/Session.h"
#include "report/core/DoneStudiesExport.h"
#include "report/core/DoneStudiesPrint.h"
#include "report/gui/PrintJobWatch.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/Widgets.h"

#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace talma::report {

namespace {

// Used both as the printed heading and as the print job's document name.
const QString kTitle = QStringLiteral("Report For Cases Done");
const QString kStudiesPrefix = QStringLiteral("Number of studies done : ");

// The form's print dialog. The form calls it through m_printDialog, and a false result cancels the
// print.
bool qtPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// Qt::Window makes the form its own top-level window even when it has a parent.
TDoneStudiesForm::TDoneStudiesForm(Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_bill(ctx.dm, ctx.session), m_printDialog(qtPrintDialog)
{
    setObjectName(QStringLiteral("TDoneStudiesForm"));
    setWindowTitle(QStringLiteral("Done studies report"));
    setAccessibleName(windowTitle());
    buildControls();
    resize(1000, 600);
}

TDoneStudiesForm::~TDoneStudiesForm() = default;

void TDoneStudiesForm::buildControls()
{
    using ui::named;
    auto label = [this](const QString& name, const QString& caption) {
        return named(new ui::Label(caption, this), name, caption);
    };
    auto dateEdit = [this](const QString& name, const QString& spoken) {
        // Both date boxes open on currentDate(), with a calendar popup and the locale's short date
        // format.
        auto* e = named(new QDateEdit(currentDate(), this), name, spoken);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        return e;
    };
    auto button = [this](const QString& name, const QString& caption) {
        auto* b = named(new QPushButton(caption, this), name, caption);
        b->setAutoDefault(false);
        return b;
    };

    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Radiologist : "));
    // Shows the placeholder text "Radiologist" until the first run fills it.
    Radiologist = label(QStringLiteral("Radiologist"), QStringLiteral("Radiologist"));
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("From : "));
    FromDate = dateEdit(QStringLiteral("FromDate"), QStringLiteral("From"));
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("To : "));
    ToDate = dateEdit(QStringLiteral("ToDate"), QStringLiteral("To"));
    Label1->setBuddy(FromDate);
    Label2->setBuddy(ToDate);
    Button1 = button(QStringLiteral("Button1"), QStringLiteral("OK"));
    Studies = label(QStringLiteral("Studies"), QStringLiteral("Studies"));
    Button2 = button(QStringLiteral("Button2"), QStringLiteral("Print this report"));
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("Export to Execl"));
    // Spoken names follow what the screen shows; the export button says what it really does.
    BitBtn1->setAccessibleName(QStringLiteral("Export to Excel"));

    cxGrid1 = named(new QTableView(this), QStringLiteral("cxGrid1"), QStringLiteral("Done studies"));
    // The grid only shows the model owned by m_bill. It is read-only, with one whole row selected
    // at a time.
    cxGrid1->setModel(&m_bill.model());
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setSortingEnabled(false);
    cxGrid1->setWordWrap(false);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setSectionsMovable(false);
    const auto columns = DoneStudiesModel::columns();
    // Column widths come from DoneStudiesModel::columns(), taken in column order.
    for (int c = 0; c < int(columns.size()); ++c)
        cxGrid1->setColumnWidth(c, columns[c].width);
    ui::showCutCellsInToolTips(cxGrid1);

    cxGrid1Footer = named(new GridFooter(*cxGrid1, DoneStudiesModel::Cost, this),
                          QStringLiteral("cxGrid1Footer"), QStringLiteral("Total cost"));
    auto refreshTotal = [this] { cxGrid1Footer->setText(m_bill.model().totalText()); };
    // The total is redrawn on every model reset, so each run refreshes it. The call below fills it
    // once for the starting model.
    connect(&m_bill.model(), &QAbstractItemModel::modelReset, this, refreshTotal);
    refreshTotal();

    auto* top = new QGridLayout;
    top->addWidget(Label3, 0, 0);
    // Row 0 holds the radiologist across four columns, row 1 the dates and OK, and row 2 the study
    // count. The stretch in column 5 keeps these controls at the left.
    top->addWidget(Radiologist, 0, 1, 1, 4);
    top->addWidget(Label1, 1, 0);
    top->addWidget(FromDate, 1, 1);
    top->addWidget(Label2, 1, 2);
    top->addWidget(ToDate, 1, 3);
    top->addWidget(Button1, 1, 4);
    top->addWidget(Studies, 2, 0, 1, 5);
    top->setColumnStretch(5, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Button2);
    bottom->addWidget(BitBtn1);

    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(cxGrid1, 1);
    root->setSpacing(6);
    root->addWidget(cxGrid1Footer);
    root->addLayout(bottom);

    connect(Button1, &QPushButton::clicked, this, &TDoneStudiesForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TDoneStudiesForm::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TDoneStudiesForm::BitBtn1Click);
    setTabOrder(FromDate, ToDate);
    setTabOrder(ToDate, Button1);
    setTabOrder(Button1, cxGrid1);
    setTabOrder(cxGrid1, Button2);
    setTabOrder(Button2, BitBtn1);
}

void TDoneStudiesForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a real opening counts: boxes shown from this window must not empty the grid when
    // they close.
    if (!event->spontaneous())
        FormActivate();
}

void TDoneStudiesForm::FormActivate()
{
    m_bill.activate();
}

void TDoneStudiesForm::Button1Click()
{
    ui::BusyCursor wait;
    // Errors return before the labels change, so the labels keep the last good run's text. A count
    // of 12 reads "Number of studies done : 12". An empty radiologist is spoken as "No
    // radiologist".
    const DoneStudiesOutcome out = m_bill.run(FromDate->date(), ToDate->date());
    switch (out.kind) {
    case DoneStudiesOutcome::Kind::AccountIdInvalid:
        // Quotes the value that failed, for example "'abc' is not a valid integer value".
        ui::dialogs().error(QStringLiteral("'%1' is not a valid integer value").arg(out.accountId));
        return;
    case DoneStudiesOutcome::Kind::DatabaseError:
        ui::dialogs().error(out.error);
        return;
    case DoneStudiesOutcome::Kind::Listed:
        break;
    }
    Studies->setText(kStudiesPrefix + QString::number(out.count));
    Radiologist->setText(out.allRadiologists ? QStringLiteral("Group of radiologists") : out.radiologist);
    Studies->setAccessibleName(Studies->text());
    Radiologist->setAccessibleName(Radiologist->text().isEmpty() ? QStringLiteral("No radiologist")
                                                                 : Radiologist->text());
}

void TDoneStudiesForm::Button2Click()
{
    QPrinter printer(QPrinter::HighResolution);
    // The layout comes from doneStudiesPageLayout() for the printer's own page size and is set
    // before the dialog, so the dialog opens on it.
    printer.setPageLayout(doneStudiesPageLayout(printer.pageLayout().pageSize()));
    printer.setDocName(kTitle);
    if (!m_printDialog(printer, this))
        return;
    QString error;
    {
        ui::BusyCursor wait;
        const PrintJobWatch job(printer);
        const BillPrintOutcome out = printDoneStudies(printer, m_bill.model(), kTitle);
        // A render that succeeded still fails if the watch saw the job refused. An empty string
        // means no message is shown.
        error = out.printed ? job.refusal() : out.error;
    }
    if (!error.isEmpty())
        ui::dialogs().error(QStringLiteral("The report could not be printed: %1.").arg(error));
}

void TDoneStudiesForm::BitBtn1Click()
{
    const std::optional<QString> chosen = ui::dialogs().saveFileName(QString(), QString());
    // A cancelled dialog or an empty name exports nothing.
    if (!chosen || chosen->isEmpty())
        return;
    // The chosen name goes through workbookFileName() and is made absolute. Messages show it with
    // native separators, for example backslashes on Windows.
    const QString file = QFileInfo(workbookFileName(*chosen)).absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(file);
    WorkbookOutcome out;
    {
        ui::BusyCursor wait;
        out = writeDoneStudiesWorkbook(file, m_bill.model());
    }
    if (!out.ok) {
        ui::dialogs().error(
            QStringLiteral("The report could not be exported into the file %1: %2.").arg(shown, out.error));
        return;
    }
    ui::dialogs().message(QStringLiteral("The report has been export into the file ") + shown +
                          QStringLiteral("\n\r"));
    // No program for the type is no failure of the export: the file stays written.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// A null window leaves the form where it is. Otherwise the form's frame centre moves onto the
// other window's frame centre.
void TDoneStudiesForm::centreOn(const QWidget* main)
{
    if (!main)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    move(frame.topLeft());
}

// Repaints whenever a column is resized, the header's geometry changes or the grid scrolls
// sideways, so the box stays under its column.
GridFooter::GridFooter(QTableView& grid, int column, QWidget* parent)
    : QWidget(parent), m_grid(grid), m_column(column)
{
    auto update = [this] { QWidget::update(); };
    connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this, update);
    connect(grid.horizontalHeader(), &QHeaderView::geometriesChanged, this, update);
    connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, this, update);
}

void GridFooter::setText(const QString& text)
{
    m_text = text;
    setAccessibleDescription(text);
    update();
}

QSize GridFooter::sizeHint() const
{
    // One line of text plus 8 pixels of padding high; the width is only a starting hint.
    return {100, fontMetrics().height() + 8};
}

void GridFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QHeaderView* header = m_grid.horizontalHeader();
    // The header's sections start after the grid's frame; bring that origin into this widget.
    const QPoint origin = mapFromGlobal(header->viewport()->mapToGlobal(QPoint(0, 0)));
    // For example, a header viewport 2 pixels into this widget and a section at 300 gives a box
    // starting at 302. After scrolling, the position shifts and the box is clipped at the widget's
    // edge.
    const int x = origin.x() + header->sectionViewportPosition(m_column);
    const QRect box(x, 0, header->sectionSize(m_column), height());
    // Shrinking by one pixel keeps the right and bottom edges of the border inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    // Bold and right-aligned, with 4 pixels of padding on each side, so the total lines up like
    // the numbers of the cost column.
    p.drawText(box.adjusted(4, 0, -4, 0), int(Qt::AlignRight | Qt::AlignVCenter), m_text);
}

} // namespace talma::report
