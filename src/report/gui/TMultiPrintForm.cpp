/*
 * Lets the user pick a date range and print the report sheet of each study in it through
 * BatchPrint, showing progress as it goes. The Print click makes the sheet printer on first use
 * unless one was set. It then disables the inputs and shows the hourglass for the whole run, and
 * passes hooks that update the progress line for each study and show each build or print error in
 * a box. The outcome of the run decides whether a final error box appears.
 */
#include "report/gui/TMultiPrintForm.h"

#include "data/Clock.h"
#include "data/Settings.h"
#include "report/gui/ReportSheetPrinter.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/Widgets.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talma::report {

namespace {

// Names a study in error boxes: the patient name, then id and exam in brackets.
QString studyName(const BatchStep& step)
{
    return QStringLiteral("%1 (%2, %3)").arg(step.patientName, step.patientId, step.exam);
}

} // namespace

TMultiPrintForm::TMultiPrintForm(Context& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_ctx(ctx)
{
    using ui::named;
    setObjectName(QStringLiteral("TMultiPrintForm"));
    setWindowTitle(QStringLiteral("Multi Reports Printing"));
    setAccessibleName(windowTitle());

    // Both date fields share this set-up: a calendar pop-up, the locale's short date format, and
    // today's date to start.
    auto dateEdit = [this](const QString& name, const QString& spoken) {
        auto* e = named(new QDateEdit(currentDate(), this), name, spoken);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        return e;
    };
    Label1 =
        named(new ui::Label(QStringLiteral("From "), this), QStringLiteral("Label1"), QStringLiteral("From"));
    DateFrom = dateEdit(QStringLiteral("DateFrom"), QStringLiteral("From"));
    Label2 = named(new ui::Label(QStringLiteral("To"), this), QStringLiteral("Label2"), QStringLiteral("To"));
    DateTO = dateEdit(QStringLiteral("DateTO"), QStringLiteral("To"));
    Label1->setBuddy(DateFrom);
    Label2->setBuddy(DateTO);
    Button1 = named(new QPushButton(QStringLiteral("Print"), this), QStringLiteral("Button1"),
                    QStringLiteral("Print"));
    Button1->setAutoDefault(false);
    ProgressLabel = named(new ui::Label(this), QStringLiteral("ProgressLabel"), QStringLiteral("Progress"));
    ProgressBar = named(new QProgressBar(this), QStringLiteral("ProgressBar"), QStringLiteral("Progress"));
    ProgressLabel->hide();
    ProgressBar->hide();

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(DateFrom, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(DateTO, 1, 1);
    fields->addWidget(Button1, 2, 1);
    auto* root = new QVBoxLayout(this);
    root->addLayout(fields);
    root->addWidget(ProgressLabel);
    root->addWidget(ProgressBar);
    root->addStretch(1);

    connect(Button1, &QPushButton::clicked, this, &TMultiPrintForm::Button1Click);
    setTabOrder(DateFrom, DateTO);
    setTabOrder(DateTO, Button1);
    resize(360, 200);
}

TMultiPrintForm::~TMultiPrintForm() = default;

void TMultiPrintForm::setSheetPrinter(std::unique_ptr<StudySheetPrinter> printer)
{
    m_printer = std::move(printer);
}

void TMultiPrintForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show the program asks for resets both dates to today. A show from the window system,
    // such as coming back from minimized, does not, so a range the user set survives restoring the
    // window.
    if (!event->spontaneous()) {
        DateFrom->setDate(currentDate());
        DateTO->setDate(currentDate());
    }
}

void TMultiPrintForm::setBusy(bool busy)
{
    // The loop lets the window repaint between studies; nothing may start a second batch meanwhile.
    Button1->setEnabled(!busy);
    DateFrom->setEnabled(!busy);
    DateTO->setEnabled(!busy);
    ProgressLabel->setVisible(busy);
    ProgressBar->setVisible(busy);
    if (busy)
        m_busy.emplace();
    else
        m_busy.reset();
}

void TMultiPrintForm::showStep(const BatchStep& step)
{
    const QString text =
        QStringLiteral("Printing report %1 of %2: %3").arg(step.number).arg(step.total).arg(step.patientName);
    ProgressLabel->setText(text);
    ProgressLabel->setAccessibleName(text);
    ProgressBar->setRange(0, step.total);
    // Step 3 of 10 sets the bar to 2 of 10: it counts the reports done before this one.
    ProgressBar->setValue(step.number - 1);
    // Repaints the label and bar while the batch holds the event loop. User input is left for
    // later, so no click acts mid-batch.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMultiPrintForm::Button1Click()
{
    // The printer is made once from the context's database, web access, work folder and local
    // database password, and is kept for later batches.
    if (!m_printer)
        m_printer = std::make_unique<ReportSheetPrinter>(
            m_ctx.dm, m_ctx.web, m_ctx.settings.resolvedWorkDir(), m_ctx.settings.localDbPassword);
    BatchPrint batch(m_ctx.dm, *m_printer);
    BatchPrint::Hooks hooks;
    // These hooks run only inside batch.run, between setBusy(true) and setBusy(false), so m_busy
    // is engaged whenever they dereference it.
    hooks.started = [this](const BatchStep& step) { showStep(step); };
    // The user reads a box with the normal cursor; the hourglass comes back for the next study.
    hooks.buildMessages = [this](const BatchStep& step, const QStringList& messages) {
        m_busy->restore();
        ui::dialogs().error(QStringLiteral("Report of %1:\n").arg(studyName(step)) +
                            messages.join(QLatin1Char('\n')));
        m_busy->show();
    };
    hooks.printFailed = [this](const BatchStep& step, const QString& error) {
        m_busy->restore();
        ui::dialogs().error(
            QStringLiteral("The report of %1 could not be printed: %2").arg(studyName(step), error));
        m_busy->show();
    };

    setBusy(true);
    const BatchOutcome out = batch.run(DateFrom->date(), DateTO->date(), hooks);
    setBusy(false);
    // Finished needs no box: the hooks already showed each study's problems as they came.
    switch (out.kind) {
    case BatchOutcome::Kind::Finished:
        return;
    case BatchOutcome::Kind::NoPrinter:
        ui::dialogs().error(QStringLiteral("There is no default printer. No report has been printed."));
        return;
    case BatchOutcome::Kind::DatabaseError:
        ui::dialogs().error(out.error);
        return;
    }
}

} // namespace talma::report
