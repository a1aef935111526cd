/*
 * Shows the image download for a CD export and lets the user close the window afterwards.
 * prepare() resets the window for one patient, then start() runs the ImageDownload and waits in a
 * local event loop until its finished signal delivers the report. That report picks one of three
 * status texts. abort() stops the download and ends start()'s wait through m_loop, which is set
 * only while that wait runs. CloseButton1Click() hides the window, closes the CD database and, for
 * the same patient, has the viewer load the first study again.
 */
#include "media/gui/TDownloadForm.h"

#include "data/DataModule.h"
#include "data/Settings.h"
#include "ui/BusyCursor.h"
#include "ui/BusyIndicator.h"
#include "ui/DataLabel.h"
#include "ui/Palette.h"
#include "ui/Widgets.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace talma::media {

using ui::named;

namespace {

// Cap on the file names listed in the incomplete text: with 25 failures the text names 20 and adds
// "... (5 more)".
constexpr int kNamesShown = 20;

} // namespace

TDownloadForm::TDownloadForm(Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_download(new ImageDownload(this))
{
    setObjectName(QStringLiteral("TDownloadForm"));
    setWindowTitle(QStringLiteral("Please wait, downloading..."));
    setAccessibleName(windowTitle());

    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Wait2 = named(new ui::BusyIndicator(this), QStringLiteral("Wait2"), QStringLiteral("Downloading"));
    Label2 = named(new QLabel(explanation(), this), QStringLiteral("Label2"),
                   QStringLiteral("About the CD folder"));
    // The name says what the text is about; the text itself is what the reader reads out.
    Label2->setAccessibleDescription(explanation());
    Label2->setWordWrap(true);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setMinimumWidth(420);
    top->addWidget(Wait2, 0, Qt::AlignTop);
    top->addWidget(Label2, 1);
    v->addLayout(top);

    PatientLabel = new ui::DataLabel(QStringLiteral("Patient of the CD"), this);
    PatientLabel->setObjectName(QStringLiteral("PatientLabel"));
    PatientLabel->setTextFormat(Qt::PlainText);
    PatientLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(PatientLabel);

    ProgressBar1 =
        named(new QProgressBar(this), QStringLiteral("ProgressBar1"), QStringLiteral("Images downloaded"));
    // A 0..0 range makes Qt draw a busy bar, which stays until the first progress signal sets a
    // real maximum.
    ProgressBar1->setRange(0, 0);
    v->addWidget(ProgressBar1);

    statuslabel = new ui::DataLabel(QStringLiteral("Download status"), this);
    statuslabel->setObjectName(QStringLiteral("statuslabel"));
    statuslabel->setWordWrap(true);
    statuslabel->setTextFormat(Qt::PlainText);
    statuslabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::markAlert(statuslabel);
    v->addWidget(statuslabel);

    CloseButton1 = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("CloseButton1"),
                         QStringLiteral("Close"));
    connect(CloseButton1, &QPushButton::clicked, this, &TDownloadForm::CloseButton1Click);
    v->addWidget(CloseButton1, 0, Qt::AlignRight);

    // Each progress signal sets the maximum from the download's own total, replacing the range
    // start() guessed from the list length.
    connect(m_download, &ImageDownload::progress, this, [this](int done, int total) {
        ProgressBar1->setMaximum(total);
        ProgressBar1->setValue(done);
    });
}

TDownloadForm::~TDownloadForm() = default;

QString TDownloadForm::explanation()
{
    return QStringLiteral(
        "The download will take between 30 to 90 seconds based on your bandwidth and number of "
        "patient's studies. On your desktop a folder named \"TALMACD\" will be created.  \n"
        "To create your CD all the content in this folded needs to be burned onto your CD. \n"
        "You will need a computer with a CD burner/writer with burning/writing software.\n"
        " \n"
        "The content of \"TALMACD folder will be replaced for every download. Therefore you must "
        "download and copy to CD one patient at a time, when more then one patient CD is needed.");
}

QString TDownloadForm::incompleteText(const DownloadReport& report, const QStringList& missingReports)
{
    QStringList lines;
    // Images not stored are counted from the totals, not from the failed list: total 40 with 37
    // stored gives "3 of 40 images".
    const int missing = report.total - report.stored;
    if (missing > 0 || !report.failed.isEmpty()) {
        QStringList names = report.failed.mid(0, kNamesShown);
        if (report.failed.size() > kNamesShown)
            names.append(QStringLiteral("... (%1 more)").arg(report.failed.size() - kNamesShown));
        lines.append(QStringLiteral("%1 of %2 images could not be downloaded: %3")
                         .arg(missing)
                         .arg(report.total)
                         .arg(names.join(QStringLiteral(", "))));
    }
    if (!report.error.isEmpty())
        lines.append(QStringLiteral("The CD database could not be written: ") + report.error);
    if (!missingReports.isEmpty())
        lines.append(QStringLiteral("%1 report(s) missing or incomplete: %2")
                         .arg(missingReports.size())
                         .arg(missingReports.join(QStringLiteral("; "))));
    return notCompletePrefix() + lines.join(QLatin1Char('\n'));
}

void TDownloadForm::prepare(const QString& patientName, const QString& patientId)
{
    m_patientId = patientId;
    PatientLabel->setText(patientText(patientName, patientId));
    CloseButton1->hide();
    statuslabel->clear();
    // A 0..1 range at 0 shows an empty bar instead of the busy animation left over from the
    // constructor.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ui::showPaintedNow(this);
    Wait2->show();
}

DownloadReport TDownloadForm::start(const QStringList& jpegNames, const QString& imagesFolder,
                                    const QStringList& missingReports)
{
    // Held in an optional so the wait cursor can be dropped before the final status is shown.
    std::optional<ui::BusyCursor> busy(std::in_place);
    statuslabel->hide();
    CloseButton1->hide();
    Wait2->show();
    // qMax keeps the range at least 0..1, because an empty name list would give 0..0 and turn the
    // bar back into the busy animation.
    ProgressBar1->setRange(0, qMax(1, int(jpegNames.size())));
    ProgressBar1->setValue(0);

    DownloadReport report;
    QEventLoop loop;
    // The lambda writes into this function's locals, so the connection is kept and cut below
    // before report and loop go out of scope.
    const auto done = connect(m_download, &ImageDownload::finished, &loop, [&](const DownloadReport& r) {
        report = r;
        loop.quit();
    });
    m_download->start(m_ctx.settings.webBase(), jpegNames, imagesFolder, m_ctx.dm.ImageTable);
    // The loop is entered only if the download is still running once start() returns; otherwise
    // report holds only what finished may already have delivered.
    if (m_download->running()) {
        // Published only for the duration of exec(), so abort() quits this loop and never a loop
        // that has already been destroyed.
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    disconnect(done);
    // The loop also ends when the program ends: the download did not run to its end then.
    if (m_download->running())
        m_download->abort();

    busy.reset();
    // A report that did not end gives the stopped text. A complete report with no missing PDFs
    // gives the completed text. Anything else gives the itemised incomplete text.
    if (!report.ended)
        finishWith(stoppedText());
    else if (report.complete() && missingReports.isEmpty())
        finishWith(completedText());
    else
        finishWith(incompleteText(report, missingReports));
    return report;
}

bool TDownloadForm::downloading() const
{
    return m_download->running();
}

void TDownloadForm::abort()
{
    // The wait is quit as well, so start() returns; the report then has not ended and the status
    // shows the stopped text.
    m_download->abort();
    if (m_loop)
        m_loop->quit();
}

void TDownloadForm::stopped(const QString& why)
{
    finishWith(notCompletePrefix() + why);
}

// This is the one place that shows a final status: the animation is hidden and Close becomes
// available.
void TDownloadForm::finishWith(const QString& status)
{
    statuslabel->setText(status);
    statuslabel->show();
    Wait2->hide();
    CloseButton1->show();
}

void TDownloadForm::CloseButton1Click()
{
    hide();
    // The CD database is closed on every Close, even when no viewer is set.
    m_ctx.dm.ABSDatabase1.close();
    if (!m_viewer)
        return;
    Query& studies = m_viewer->studyList();
    if (!studies.isOpen())
        return;
    // The viewer went back to the patient's first study; a study list of another patient (the
    // viewer moved on while the window stayed open) is left as the user chose it.
    if (!m_patientId.isEmpty() && studies.boundValue(QStringLiteral(":1")).toString() != m_patientId)
        return;
    // Moves back to the first row of the list before the viewer loads it.
    studies.first();
    m_viewer->loadCurrentStudy();
}

} // namespace talma::media
