/*
 * Tests the done-studies window on the bill stack. It covers captions, spoken names and column
 * widths; which final studies each account sees for a date range, with count, radiologist label
 * and total; locale formatting; reopening; and failed queries. It also covers export to a typed
 * .xlsx workbook, read back by a Python openpyxl script, and printing to a PDF or to the stack's
 * CUPS printer, checked with pdftotext. Window owns a form, its BillContext and a ModelCheck on
 * the model; a test sets the dates, presses OK, then reads the model or presses the export or
 * print button with ScriptedDialogs answering. The umask override counts calls, so a test can show
 * that the export never changes the process mask.
 */
#include "BillFixture.h"
#include "ReportFixture.h"

#include "common/BrowserCatcher.h"
#include "common/ModelCheck.h"
#include "report/core/DoneStudiesExport.h"
#include "report/gui/TDoneStudiesForm.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every umask() of this test program passes through here (the program's own definition comes
// before the C library's), so a test sees whether the code it runs set the mask, if only for an
// instant.
namespace {
// Atomic, so a call from any thread is counted.
std::atomic<int> g_umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) noexcept
{
    ++g_umaskCalls;
    // The kernel is called directly because calling umask here would recurse into this same
    // definition.
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

using namespace talma;
using namespace talma::report;
using talma::test::BillDb;
using Kind = ui::Dialogs::Kind;

namespace {

using DoneStudiesForm = test::BillTest;
using DoneStudiesExport = test::BillTest;
using DoneStudiesPrint = test::BillTest;

// With BillDb's rows, the May range takes in M1 to M4 by date and leaves out M0 (30 April) and M9
// (11 May).
const QDate kMayFrom(2024, 5, 1);
const QDate kMayTo(2024, 5, 10);

struct Window
{
    explicit Window(BillDb::Account account, const QString& login = {}) : env(account)
    {
        if (!login.isEmpty())
            env.session.login = login;
        form = std::make_unique<TDoneStudiesForm>(env.ctx);
        models.watch(&form->model(), "done studies");
    }

    // Sets both ends and presses OK the way a user would; the tests read the model straight
    // afterwards.
    void query(const QDate& from, const QDate& to)
    {
        form->FromDate->setDate(from);
        form->ToDate->setDate(to);
        form->Button1Click();
    }

    // Patient ids of the grid's rows, sorted.
    QStringList patients() const
    {
        // Sorting removes any dependence on the grid's row order. M1's two image rows appear as
        // one "M1", so the grid lists studies, not images.
        QStringList ids;
        const auto& m = form->model();
        for (int r = 0; r < m.rowCount(); ++r)
            ids << m.data(m.index(r, DoneStudiesModel::PatientId)).toString();
        ids.sort();
        return ids;
    }

    test::BillContext env;
    std::unique_ptr<TDoneStudiesForm> form;
    talma::test::ModelCheck models;
};

TEST_F(DoneStudiesForm, ControlsCarryTheirNamesCaptionsAndSpokenNames)
{
    Window w(BillDb::Seven);
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Done studies report"));
    const std::pair<const char*, const char*> captions[] = {
        {"Label3", "Radiologist : "},
        {"Radiologist", "Radiologist"},
        {"Label1", "From : "},
        {"Label2", "To : "},
        {"Studies", "Studies"},
        {"Button1", "OK"},
        {"Button2", "Print this report"},
        {"BitBtn1", "Export to Execl"},
    };
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name);
        auto* w2 = w.form->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w2, nullptr);
        if (auto* l = qobject_cast<QLabel*>(w2))
            EXPECT_EQ(l->text(), QString::fromLatin1(caption));
        else
            EXPECT_EQ(qobject_cast<QPushButton*>(w2)->text(), QString::fromLatin1(caption));
        // Every captioned control, both date edits, the grid and its footer must carry an
        // accessible name.
        EXPECT_FALSE(w2->accessibleName().isEmpty());
    }
    for (const char* name : {"FromDate", "ToDate", "cxGrid1", "cxGrid1Footer"}) {
        auto* w2 = w.form->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w2, nullptr) << name;
        EXPECT_FALSE(w2->accessibleName().isEmpty()) << name;
    }
    // Masking the time sections confirms that FromDate shows a date only.
    EXPECT_EQ(w.form->FromDate->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);

    const std::tuple<const char*, int> columns[] = {
        {"DOS", 94},   {"Patient ID", 110},          {"Patient Name", 228},
        {"Exam", 135}, {"Referring Physician", 112}, {"Radiologist", 183},
        {"Cost", 75},
    };
    QTableView* grid = w.form->cxGrid1;
    ASSERT_EQ(grid->model()->columnCount(), int(std::size(columns)));
    for (int c = 0; c < int(std::size(columns)); ++c) {
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromLatin1(std::get<0>(columns[c])));
        // Widths are checked per column, and the trace names the column that differs.
        EXPECT_EQ(grid->columnWidth(c), std::get<1>(columns[c])) << std::get<0>(columns[c]);
    }
}

// Who sees which final studies of a range, both ends included, with the labels and the footer.
TEST_F(DoneStudiesForm, ListsTheFinalStudiesOfTheRangeForTheAccount)
{
    // Seven sees M1 and M2, which total 45.50 + 120.25 = 165.75; M4 is not Final and M0 and M9 are
    // outside the range. Eight's M3 costs 20.00. The administrator, even logged in as "QIVU", sees
    // all three for 185.75 under "Group of radiologists". An empty range gives no rows, an empty
    // label and a 0 total.
    const struct
    {
        const char* name;
        BillDb::Account account;
        const char* login; // empty: the account's own
        QDate from, to;
        QStringList patients;
        const char* radiologist;
        double total;
    } cases[] = {
        {"own studies only, both ends",
         BillDb::Seven,
         "",
         kMayFrom,
         kMayTo,
         {"M1", "M2"},
         "Dr Seven",
         165.75},
        {"another radiologist", BillDb::Eight, "", kMayFrom, kMayTo, {"M3"}, "Dr Eight", 20.0},
        {"one day", BillDb::Seven, "", kMayTo, kMayTo, {"M2"}, "Dr Seven", 120.25},
        {"administrator in capitals",
         BillDb::Admin,
         "QIVU",
         kMayFrom,
         kMayTo,
         {"M1", "M2", "M3"},
         "Group of radiologists",
         185.75},
        {"empty range", BillDb::Seven, "", QDate(2023, 1, 1), QDate(2023, 1, 31), {}, "", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ScriptedDialogs dialogs;
        Window w(c.account, QString::fromLatin1(c.login));
        w.query(c.from, c.to);
        // Any dialog would mean that the query failed and an empty grid hid it.
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_EQ(w.patients(), c.patients);
        EXPECT_EQ(w.form->Studies->text(),
                  QStringLiteral("Number of studies done : %1").arg(c.patients.size()));
        EXPECT_EQ(w.form->Radiologist->text(), QString::fromLatin1(c.radiologist));
        EXPECT_DOUBLE_EQ(w.form->model().total(), c.total);
        // The footer must show the model's total through DoneStudiesModel::money, the same
        // formatting the cost cells use.
        EXPECT_EQ(w.form->cxGrid1Footer->text(), DoneStudiesModel::money(c.total));
    }
}

TEST_F(DoneStudiesForm, DatesAndCostFollowTheProgramsLocale)
{
    // The default locale is US English for this test only; the destructor restores the C locale so
    // later tests format as before.
    struct LocaleGuard
    {
        LocaleGuard() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
    } american;
    Window w(BillDb::Seven);
    w.query(kMayFrom, kMayFrom);
    const auto& m = w.form->model();
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, DoneStudiesModel::Cost)).toString(), QStringLiteral("$45.50"));
    // US short dates give "5/1/24" for 2024-05-01, and the cost is shown as "$45.50".
    EXPECT_EQ(m.data(m.index(0, DoneStudiesModel::Dos)).toString(), QStringLiteral("5/1/24"));
    EXPECT_EQ(w.form->cxGrid1Footer->text(), QStringLiteral("$45.50"));
}

// After the window is hidden and shown again, a radiologist's grid is empty, while the
// administrator's keeps its three May rows.
TEST_F(DoneStudiesForm, ReopeningEmptiesARadiologistsGridButNotTheAdministrators)
{
    const std::tuple<const char*, BillDb::Account, int> cases[] = {
        {"radiologist", BillDb::Seven, 0},
        {"administrator", BillDb::Admin, 3},
    };
    for (const auto& [name, account, afterReopen] : cases) {
        SCOPED_TRACE(name);
        Window w(account);
        w.form->show();
        w.query(kMayFrom, kMayTo);
        ASSERT_GT(w.form->model().rowCount(), 0);
        w.form->hide();
        w.form->show();
        EXPECT_EQ(w.form->model().rowCount(), afterReopen);
        w.form->hide();
    }
}

TEST_F(DoneStudiesForm, AFailedQueryShowsItsErrorAndListsNothing)
{
    {
        SCOPED_TRACE("account id not a number");
        ui::ScriptedDialogs dialogs;
        Window w(BillDb::Seven);
        // A non-numeric session id makes the query fail on conversion before any rows load, and
        // the Studies label keeps its caption.
        w.env.session.id = QStringLiteral("x7");
        w.query(kMayFrom, kMayTo);
        EXPECT_EQ(dialogs.texts(Kind::Error),
                  QStringList{QStringLiteral("'x7' is not a valid integer value")});
        EXPECT_EQ(w.form->model().rowCount(), 0);
        EXPECT_EQ(w.form->Studies->text(), QStringLiteral("Studies"));
    }
    {
        SCOPED_TRACE("statement fails on the server");
        ui::ScriptedDialogs dialogs;
        Window w(BillDb::Admin);
        // The table is renamed back right after the query and before any assertion, so a failing
        // check cannot leave DocStudies missing for later tests.
        BillDb::get().db.exec(QStringLiteral("RENAME TABLE DocStudies TO DocStudies_away"));
        w.query(kMayFrom, kMayTo);
        BillDb::get().db.exec(QStringLiteral("RENAME TABLE DocStudies_away TO DocStudies"));
        ASSERT_EQ(dialogs.texts(Kind::Error).size(), 1);
        EXPECT_TRUE(
            dialogs.texts(Kind::Error).first().contains(QStringLiteral("DocStudies"), Qt::CaseInsensitive))
            << dialogs.lastText().toStdString();
        EXPECT_EQ(w.form->model().rowCount(), 0);
    }
}

TEST_F(DoneStudiesExport, FileNameGetsTheWorkbookExtension)
{
    // Only the last suffix of the file name is replaced: "may.2024.xls" becomes "may.2024.xlsx",
    // dots in folder names stay, and a bare name or a trailing dot gets ".xlsx".
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/out/bill.xls", "/tmp/out/bill.xlsx"},
        {"/tmp/out/bill.csv", "/tmp/out/bill.xlsx"},
        {"/tmp/out/bill", "/tmp/out/bill.xlsx"},
        {"/tmp/out/bill.xlsx", "/tmp/out/bill.xlsx"},
        {"/tmp/may.2024/bill", "/tmp/may.2024/bill.xlsx"},
        {"/tmp/out/may.2024.xls", "/tmp/out/may.2024.xlsx"},
        {"/tmp/out/bill.", "/tmp/out/bill.xlsx"},
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ(workbookFileName(QString::fromLatin1(chosen)), QString::fromLatin1(expected)) << chosen;
}

QJsonObject readWorkbook(const QString& file)
{
    // Runs read_workbook.py and parses the JSON it prints.
    QProcess p;
    // Debian's interpreter, where python3-openpyxl lives, whatever python is first on PATH.
    p.start(QStringLiteral("/usr/bin/python3"),
            {test::sourceDir() + QStringLiteral("/tests/report/read_workbook.py"), file});
    // A timeout after 60 s or a nonzero exit records a failure and returns an empty object; rows
    // is then empty, so the caller's size assert fails.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "workbook reader: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The workbook as a spreadsheet program reads it: captions, typed cells, and nothing below the rows
// that a sort or filter range would take in.
TEST_F(DoneStudiesExport, WritesATypedWorkbookNamesItAndOpensIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        BillDb::Account account;
        QDate from, to;
    } cases[] = {
        {"may", BillDb::Admin, kMayFrom, kMayTo},
        {"nothing", BillDb::Seven, QDate(2023, 1, 1), QDate(2023, 1, 2)},
    };
    QStringList writtenSoFar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ScriptedDialogs dialogs;
        test::BrowserCatcher opened(QStringLiteral("file"));
        Window w(c.account);
        w.query(c.from, c.to);
        // The user chooses "name.xls"; the export must write "name.xlsx" and never create the
        // chosen .xls name.
        const QString chosen = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xls"));
        const QString written = chosen + QLatin1Char('x');
        dialogs.nextText(chosen);
        w.form->BitBtn1Click();

        EXPECT_EQ(dialogs.texts(Kind::Message),
                  QStringList{QStringLiteral("The report has been export into the file ") + written +
                              QStringLiteral("\n\r")});
        EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_FALSE(QFile::exists(chosen));
        ASSERT_TRUE(QFile::exists(written));
        // BrowserCatcher records the file URLs handed to the browser; the only one must be the new
        // workbook.
        EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(written)});
        // Nothing but the workbooks: no reservation or part file is left beside them.
        writtenSoFar.append(QFileInfo(written).fileName());
        writtenSoFar.sort();
        // Hidden files are listed too, so a leftover temporary file would show up; the folder must
        // hold exactly the workbooks written so far across cases.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), writtenSoFar);

        const QJsonArray rows = readWorkbook(written).value(QStringLiteral("rows")).toArray();
        const int n = w.form->model().rowCount();
        // One caption row plus one row per model row; the "nothing" case has the captions alone.
        ASSERT_EQ(rows.size(), n + 1);
        QStringList captions;
        for (const auto& cell : rows[0].toArray())
            captions << cell.toObject().value(QStringLiteral("value")).toString();
        EXPECT_EQ(captions, (QStringList{"DOS", "Patient ID", "Patient Name", "Exam", "Referring Physician",
                                         "Radiologist", "Cost"}));
        const auto& m = w.form->model();
        for (int r = 0; r < n; ++r) {
            SCOPED_TRACE(r);
            const QJsonArray row = rows[r + 1].toArray();
            const QJsonObject dos = row[DoneStudiesModel::Dos].toObject();
            // DOS must be a real date cell that matches the model's EditRole date in ISO form. The
            // text columns must be string cells ("s"), and Cost a number ("n") with a #,##0.00
            // format.
            EXPECT_TRUE(dos.value(QStringLiteral("is_date")).toBool());
            EXPECT_EQ(dos.value(QStringLiteral("value")).toString(),
                      m.data(m.index(r, DoneStudiesModel::Dos), Qt::EditRole).toDate().toString(Qt::ISODate));
            for (int col :
                 {DoneStudiesModel::PatientId, DoneStudiesModel::PatientName, DoneStudiesModel::Exam,
                  DoneStudiesModel::ReferringPhysician, DoneStudiesModel::Radiologist}) {
                const QJsonObject cell = row[col].toObject();
                EXPECT_EQ(cell.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
                EXPECT_EQ(cell.value(QStringLiteral("value")).toString(),
                          m.data(m.index(r, col), Qt::EditRole).toString());
            }
            const QJsonObject cost = row[DoneStudiesModel::Cost].toObject();
            EXPECT_EQ(cost.value(QStringLiteral("type")).toString(), QStringLiteral("n"));
            EXPECT_DOUBLE_EQ(cost.value(QStringLiteral("value")).toDouble(),
                             m.data(m.index(r, DoneStudiesModel::Cost), Qt::EditRole).toDouble());
            EXPECT_TRUE(cost.value(QStringLiteral("format")).toString().contains(QStringLiteral("#,##0.00")));
        }
    }
}

// The workbook is an ordinary document: as open as the user's file-creation mask makes new files,
// a mask read without ever being set (a file another thread made meanwhile would be open to all).
// Writing it again replaces the old one in a single rename: the name never goes missing.
TEST_F(DoneStudiesExport, TheWorkbookFollowsTheUmaskAndIsReplacedInOneRename)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("statement.xlsx"));
    const struct
    {
        mode_t umask;
        QFileDevice::Permissions expected;
    } cases[] = {
        {022,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther},
        {077, QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {027, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup},
    };
    // The mask is set to a known value, and the guard restores the caller's mask however the test
    // ends. These calls also count, but counts are compared only around the export.
    const mode_t before = ::umask(022);
    const auto restore = qScopeGuard([before] { ::umask(before); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        // Only the second and third cases replace an existing workbook; the first creates it.
        const bool replacing = QFile::exists(chosen);
        // The watch reports deletions in the folder. It is non-blocking, so the read after the
        // export returns at once with whatever events were queued.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_DELETE), 0);
        ui::ScriptedDialogs dialogs;
        test::BrowserCatcher opened(QStringLiteral("file"));
        Window w(BillDb::Admin);
        w.query(kMayFrom, kMayTo);
        dialogs.nextText(chosen);
        const int umaskCalls = g_umaskCalls;
        w.form->BitBtn1Click();
        // Any umask call during the export, however brief, shows up as a nonzero difference.
        EXPECT_EQ(g_umaskCalls - umaskCalls, 0) << "the export set the process's file-creation mask";
        ASSERT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
        // Permission bits for the current user depend on who runs the test, so they are left out.
        // Umask 027 leaves 0640: owner read and write, group read.
        const QFileDevice::Permissions others =
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        EXPECT_EQ(QFile::permissions(chosen) & ~others, c.expected);
        char events[4096];
        // With nothing queued, the read returns -1 and the loop below sees no events.
        const ssize_t got = ::read(watch, events, sizeof events);
        ::close(watch);
        bool deleted = false;
        // Each inotify event is a header followed by len bytes of name, so the next event starts
        // sizeof(inotify_event) + len further on.
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len && QString::fromLocal8Bit(e->name) == QLatin1String("statement.xlsx"))
                deleted = true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
        // Replacing the file by renaming over it raises no IN_DELETE for the old name; a delete
        // event while replacing means the name was briefly gone.
        EXPECT_FALSE(deleted && replacing) << "the old workbook was deleted before the new one took its name";
    }
}

TEST_F(DoneStudiesExport, AFailedWriteIsReportedAndNothingOpens)
{
    ui::ScriptedDialogs dialogs;
    test::BrowserCatcher opened(QStringLiteral("file"));
    QTemporaryDir dir;
    Window w(BillDb::Seven);
    w.query(kMayFrom, kMayTo);
    // The folder does not exist, so the write fails. One error must name the .xlsx file, with no
    // success message and no browser call.
    dialogs.nextText(dir.filePath(QStringLiteral("no-such-folder/bill.xls")));
    w.form->BitBtn1Click();
    EXPECT_TRUE(dialogs.texts(Kind::Message).isEmpty());
    ASSERT_EQ(dialogs.texts(Kind::Error).size(), 1);
    EXPECT_TRUE(dialogs.texts(Kind::Error).first().contains(QStringLiteral("bill.xlsx")));
    EXPECT_TRUE(opened.urls.isEmpty());
}

// Words of a PDF with their boxes in points, as pdftotext -bbox reports them.
struct Word
{
    QString text;
    QRectF box;
};
// Runs pdftotext -bbox and collects each word element with its four coordinates. A word's text is
// kept as the output writes it.
QList<Word> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// Where the printed bill goes: a PDF file, or the stack's printer chosen in the dialog.
struct Destination
{
    const char* name;
    bool printer;
};

// Sets the dialog's answer for `d`; returns the document the job produced.
QString printBill(TDoneStudiesForm& form, const Destination& d, const QString& pdfFile)
{
    // The job count is taken before printing, so only a job added by this print counts.
    const qsizetype jobsBefore = test::printedJobs().size();
    bool asked = false;
    // Replaces the print dialog: it checks that the printer was set to landscape, then points the
    // job at the default printer or at the PDF file, and accepts.
    form.setPrintDialog([&](QPrinter& printer, QWidget*) {
        asked = true;
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
        if (d.printer) {
            printer.setPrinterName(QPrinterInfo::defaultPrinter().printerName());
        } else {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
        }
        return true;
    });
    ui::ScriptedDialogs dialogs;
    form.Button2Click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
    if (!d.printer)
        return pdfFile;
    QStringList jobs;
    // A printer job appears only after CUPS handles it, so this polls every 100 ms for up to 20 s.
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(100)) {
        jobs = test::printedJobs();
        if (jobs.size() > jobsBefore)
            break;
    }
    EXPECT_EQ(jobs.size(), jobsBefore + 1) << "one job in " << test::printedDir().toStdString();
    // An empty return means that no job arrived in time.
    return jobs.size() > jobsBefore ? jobs.last() : QString();
}

// The paper: landscape, inside the margins, the title, the captions on every page, every row,
// page numbers and the total at the end.
TEST_F(DoneStudiesPrint, PrintsEveryRowOnLandscapePagesWithCaptionsAndTotal)
{
    const Destination destinations[] = {{"pdf file", false}, {"stack printer", true}};
    for (const Destination& d : destinations) {
        SCOPED_TRACE(d.name);
        // With no default printer, the printer destination fails and the loop moves on to the next
        // destination.
        if (d.printer && QPrinterInfo::defaultPrinter().isNull()) {
            ADD_FAILURE() << "no default printer; is CUPS_SERVER set (./run)?";
            continue;
        }
        QTemporaryDir dir;
        Window w(BillDb::Admin);
        w.query(QDate(2024, 6, 1), QDate(2024, 6, 30));
        // The administrator sees all 45 June rows of radiologist 8, enough to run over more than
        // one page.
        ASSERT_EQ(w.form->model().rowCount(), 45);
        const QString pdf = printBill(*w.form, d, dir.filePath(QStringLiteral("bill.pdf")));
        ASSERT_FALSE(pdf.isEmpty());

        const QList<QSizeF> pages = test::pdfPageSizes(pdf);
        ASSERT_GE(pages.size(), 2);
        for (const auto& page : pages)
            EXPECT_GT(page.width(), page.height());

        // pdftotext ends each page with a form feed; dropping empty parts removes the piece after
        // the last one, so there is one entry per page.
        const QStringList text = test::pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        ASSERT_EQ(text.size(), pages.size());
        EXPECT_TRUE(text.first().contains(QStringLiteral("Report For Cases Done")));
        for (int i = 0; i < text.size(); ++i) {
            EXPECT_TRUE(text[i].contains(QStringLiteral("Patient Name"))) << "captions on page " << i + 1;
            EXPECT_TRUE(text[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())));
        }
        const QString all = text.join(QLatin1Char('\n'));
        // Each patient appearing exactly once shows that no row was lost or repeated at a page
        // break.
        for (int i = 1; i <= 45; ++i) {
            const QString name = QStringLiteral("June Patient %1").arg(i, 2, 10, QLatin1Char('0'));
            EXPECT_EQ(all.count(name), 1) << name.toStdString();
        }
        // XR Hand has no examcost row, so each of the 45 rows costs 20 and the total is 900.
        EXPECT_TRUE(text.last().contains(DoneStudiesModel::money(900.0)));
        // Paper and file alike: each page's lines, where the rows break, and the paper size.
        EXPECT_TRUE(test::matchesGolden(pdf, QStringLiteral("report"),
                                        QStringLiteral("rows-across-page-break-not-lost")));

        // Nothing strays into the margins: 22.86 mm left and right, 12.7 mm top and bottom.
        const double side = 22.86 / 25.4 * 72, topBottom = 12.7 / 25.4 * 72, slack = 0.5;
        // 22.86 mm is about 64.8 pt and 12.7 mm is 36 pt. The 0.5 pt slack covers rounding in
        // pdftotext's boxes, and the first page's size serves for all pages since every page is
        // expected to be landscape.
        const QList<Word> words = pdfWords(pdf);
        ASSERT_FALSE(words.isEmpty());
        for (const Word& word : words) {
            EXPECT_GE(word.box.left(), side - slack) << word.text.toStdString();
            EXPECT_LE(word.box.right(), pages.first().width() - side + slack) << word.text.toStdString();
            EXPECT_GE(word.box.top(), topBottom - slack) << word.text.toStdString();
            EXPECT_LE(word.box.bottom(), pages.first().height() - topBottom + slack)
                << word.text.toStdString();
        }
    }
}

// A job the printer's queue does not take is a failure the user is told about.
TEST_F(DoneStudiesPrint, AJobThePrinterRefusesIsReported)
{
    const QString queue = QPrinterInfo::defaultPrinter().printerName();
    ASSERT_FALSE(queue.isEmpty()) << "no default printer; is CUPS_SERVER set (./run)?";
    Window w(BillDb::Seven);
    w.query(kMayFrom, kMayTo);
    w.form->setPrintDialog([&](QPrinter& printer, QWidget*) {
        printer.setPrinterName(queue);
        return true;
    });
    const qsizetype jobsBefore = test::printedJobs().size();
    // The queue rejects jobs from here on; cupsaccept runs straight after the click and before any
    // assertion, so the queue is open again even if a check stops the test.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cupsreject"), {queue}), 0);
    ui::ScriptedDialogs dialogs;
    w.form->Button2Click();
    QProcess::execute(QStringLiteral("cupsaccept"), {queue});
    ASSERT_EQ(dialogs.texts(Kind::Error).size(), 1);
    EXPECT_TRUE(
        dialogs.texts(Kind::Error).first().startsWith(QStringLiteral("The report could not be printed: ")))
        << dialogs.lastText().toStdString();
    // The pause gives a job that slipped through time to appear before the count is compared.
    QThread::msleep(500);
    EXPECT_EQ(test::printedJobs().size(), jobsBefore);
}

} // namespace
