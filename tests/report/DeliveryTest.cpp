/*
 * Tests the report viewer's fax and mail commands and the editor's fax against the stack's
 * database, web server and mail inbox. The fixture stores a signature for account 7, two flat
 * images and study F1. Each test shows the study and drives ReportCommands, with ScriptedDialogs
 * answering the confirm and input boxes in turn. It then compares the faxoutbox rows, report.pdf
 * in the work directory, the dialog texts, the web log and the new inbox mails. One test calls
 * queueFax directly from two threads, each with its own connection, to race them on one study.
 */
#include "ReportFixture.h"
#include "common/MailInbox.h"

#include "report/core/Delivery.h"
#include "report/gui/ReportCommands.h"
#include "ui/Dialogs.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <latch>
#include <thread>

namespace talma::test {
namespace {

using ui::Dialogs;
using ui::ScriptedDialogs;

class DeliveryTest : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        // A skipped or failed base SetUp means the stack cannot be used, so none of the seeding
        // below runs.
        if (IsSkipped() || HasFatalFailure())
            return;
        writeSignatures({{7, flatPicture(80, 30, 0)}});
        images = {name(QStringLiteral("d1.dcm")), name(QStringLiteral("d2.dcm"))};
        for (const QString& n : images)
            putPicture(n, flatPicture(60, 80, 100));
        // Fax rows and sheets are later compared against this study's key, patient name and doctor
        // name.
        study = addStudy(QStringLiteral("F1"), QStringLiteral("7"), images);
    }
    // A missing report.pdf gives empty bytes, so faxRow would then carry the md5 of an empty
    // array.
    QByteArray reportPdf() const
    {
        QFile f(QDir(workDir()).filePath(QStringLiteral("report.pdf")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList faxRows() const
    {
        // Each faxoutbox row becomes one '|'-joined line in id order, with the stored file reduced
        // to its md5, so a whole row compares as one string with faxRow's.
        const QString out =
            db().query(QStringLiteral("select concat_ws('|', patientid, dos, exam, PATIENTNAME, doctorname, "
                                      "faxnumber, status, md5(myfile)) "
                                      "from faxoutbox order by id"));
        // An empty result means no rows; splitting "" would give one empty entry instead.
        return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
    }
    // The md5 is taken from report.pdf as it is on disk at call time, so call this only after the
    // last fax has written the sheet.
    QString faxRow(const QString& number) const
    {
        return QStringList{
            study.key.patientId,
            study.key.dos,
            study.key.listedExam,
            study.patientName,
            study.doctorName,
            number,
            QStringLiteral("NEW"),
            QString::fromLatin1(QCryptographicHash::hash(reportPdf(), QCryptographicHash::Md5).toHex())}
            .join(QLatin1Char('|'));
    }

    // The referring doctor's account, whose fax number the viewer offers.
    void setDoctorFax(const QString& number)
    {
        // Deleting first leaves exactly one 'Dr Referring' row whatever earlier cases inserted.
        // The template has no quotes, so sqlText supplies the SQL literal.
        db().exec(QStringLiteral("delete from docinfo where docname = 'Dr Referring'; insert into docinfo "
                                 "(docname, fax) values ('Dr Referring', %1);")
                      .arg(sqlText(number)));
    }

    QStringList images;
    report::ReportStudy study;
};

// The second fax refuses the doctor's number and types another. The queue must then hold a single
// row with the new number and the md5 of the rebuilt sheet.
TEST_F(DeliveryTest, FaxingTwiceLeavesOneRowWithTheSecondNumberAndSheet)
{
    setDoctorFax(QStringLiteral("15550001111"));
    const auto shown = show(study);
    ASSERT_TRUE(shown);
    ScriptedDialogs dialogs;
    report::ReportCommands commands(*shown);
    dialogs.nextConfirm(true);
    ASSERT_TRUE(commands.fax().ok());

    // Changing the impression between the faxes shows whether the second fax built a new sheet or
    // reused the first one.
    db().exec(QStringLiteral("update worklist set impression='Changed impression'"));
    dialogs.nextConfirm(false);
    dialogs.nextText(QStringLiteral("15550002222"));
    ASSERT_TRUE(commands.fax().ok());

    EXPECT_EQ(faxRows(), QStringList{faxRow(QStringLiteral("15550002222"))});
    EXPECT_TRUE(
        pdfText(QDir(workDir()).filePath(QStringLiteral("report.pdf"))).contains("Changed impression"));
    // The faxed sheet is the report page alone; the mail of the same study has three pages.
    EXPECT_EQ(pdfPageSizes(QDir(workDir()).filePath(QStringLiteral("report.pdf"))).size(), 1)
        << "image pages faxed";
    // Both confirmations offer the doctor's stored number, even after another number was typed the
    // first time.
    EXPECT_EQ(dialogs.texts(Dialogs::Kind::Confirm),
              QStringList(2, QStringLiteral("Do you want to send a fax to this fax number : 15550001111")));
    EXPECT_EQ(dialogs.texts(Dialogs::Kind::Input),
              QStringList{QStringLiteral("Please type the Fax number\r(example : 19998887777 )")});
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("The fax has been put in queue"));
}

TEST_F(DeliveryTest, FaxNumberComesFromTheConfirmationOrTheInputBox)
{
    // Only the emptiness of rows is checked: an empty list means no row is queued, and one entry
    // means one row whose faxnumber is empty, shown as "[]".
    const struct
    {
        const char* label;
        QString doctorFax;
        bool yes;
        std::optional<QString> typed;
        QStringList rows; // faxnumber of the rows written
        QString lastText;
    } cases[] = {
        {"No, then empty",
         QStringLiteral("15550001111"),
         false,
         QString(),
         {QString()},
         QStringLiteral("The fax has been put in queue")},
        {"empty doctor fax, Yes",
         QString(),
         true,
         std::nullopt,
         {QString()},
         QStringLiteral("The fax has been put in queue")},
        {"No, then cancel",
         QStringLiteral("15550001111"),
         false,
         std::nullopt,
         {},
         QStringLiteral("User cancelled the dialog")},
    };
    for (const auto& c : cases) {
        // Clearing the queue and the old sheet lets a cancelled case prove that it wrote neither.
        db().exec(QStringLiteral("delete from faxoutbox"));
        QFile::remove(QDir(workDir()).filePath(QStringLiteral("report.pdf")));
        setDoctorFax(c.doctorFax);
        const auto shown = show(study);
        ASSERT_TRUE(shown);
        ScriptedDialogs dialogs;
        dialogs.nextConfirm(c.yes);
        // A nullopt answer cancels the input box, which is why that case expects "User cancelled
        // the dialog".
        dialogs.nextText(c.typed);
        report::ReportCommands commands(*shown);
        commands.fax();
        EXPECT_EQ(db().query(QStringLiteral("select concat('[', faxnumber, ']') from faxoutbox")),
                  c.rows.isEmpty() ? QString() : QStringLiteral("[]"))
            << c.label;
        EXPECT_EQ(db().query(QStringLiteral("select count(*) from faxoutbox")).toInt(), c.rows.size())
            << c.label;
        EXPECT_EQ(dialogs.lastText(), c.lastText) << c.label;
        // value(0) is empty when no confirmation was shown; every case expects one, carrying the
        // doctor's fax even when that fax is empty.
        EXPECT_EQ(dialogs.texts(Dialogs::Kind::Confirm).value(0),
                  QStringLiteral("Do you want to send a fax to this fax number : ") + c.doctorFax)
            << c.label;
        if (c.rows.isEmpty()) {
            EXPECT_FALSE(QFile::exists(QDir(workDir()).filePath(QStringLiteral("report.pdf")))) << c.label;
        }
    }
}

// Each round gives the study a new exam name, "RACE 0" to "RACE 3", so the row count for that exam
// starts at zero. Repeating four times gives the two workstations more chances to collide.
TEST_F(DeliveryTest, TwoWorkstationsFaxingOneStudyAtOnceLeaveOneRow)
{
    for (int round = 0; round < 4; ++round) {
        report::ReportStudy s = study;
        s.key = StudyKey::of(s.key.patientId, s.key.dos, QStringLiteral("RACE %1").arg(round));
        // Both threads wait at the latch until each has connected. A thread that fails to connect
        // still counts down, so the other one is not blocked forever.
        std::latch start(2);
        QStringList errors[2];
        auto workstation = [&](int n) {
            TDataModule1 own(settings);
            if (!own.connectToServer()) {
                errors[n].append(own.connectError());
                start.count_down();
                return;
            }
            start.arrive_and_wait();
            // Thread 0 queues 15550000 with "%PDF-0" and thread 1 queues 15550001 with "%PDF-1",
            // so the calls share only the study.
            const auto outcome = report::queueFax(own, s, QStringLiteral("1555000%1").arg(n),
                                                  QByteArray("%PDF-") + char('0' + n));
            if (!outcome.ok)
                errors[n].append(outcome.error);
        };
        std::thread a(workstation, 0), b(workstation, 1);
        a.join();
        b.join();
        EXPECT_TRUE(errors[0].isEmpty() && errors[1].isEmpty())
            << errors[0].join(' ').toStdString() << errors[1].join(' ').toStdString();
        // Whichever thread wins, the study must end with a single queued row.
        EXPECT_EQ(db().query(QStringLiteral("select count(*) from faxoutbox where exam=%1")
                                 .arg(sqlText(s.key.listedExam)))
                      .toInt(),
                  1)
            << "round " << round;
    }
}

TEST_F(DeliveryTest, MailArrivesAtTheTypedAddressWithTheSheetAttached)
{
    // The address contains '+', '&' and '=', so the envelope and To checks show that it reaches
    // the gateway unchanged.
    const QString address = QStringLiteral("jane+reports&x=1@clinic.example");
    ScriptedDialogs dialogs;
    dialogs.nextText(address);
    // The inbox is listed before sending, so mailsSince returns only mails that arrive afterwards.
    const QStringList before = inboxFiles();
    const auto shown = show(study);
    ASSERT_TRUE(shown);
    report::ReportCommands commands(*shown);
    ASSERT_TRUE(commands.mail().ok());
    EXPECT_EQ(dialogs.texts(Dialogs::Kind::Input),
              QStringList{QStringLiteral("Please type an email address")});
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("The email has been sent correctly"));
    const QByteArray written = reportPdf();
    // Two images give the report page plus two image pages.
    EXPECT_EQ(pdfPageSizes(QDir(workDir()).filePath(QStringLiteral("report.pdf"))).size(), 3)
        << "one image page per image";

    // The gateway sends before it answers, so a mail reported as sent is already in the inbox.
    const QList<ReceivedMail> mails = mailsSince(before);
    ASSERT_EQ(mails.size(), 1);
    const ReceivedMail& mail = mails.first();
    EXPECT_EQ(mail.envelopeTo, QStringList{address});
    EXPECT_EQ(mail.to, QLatin1Char('<') + address + QLatin1Char('>'));
    ASSERT_EQ(mail.attachments.size(), 1);
    // The attachment carries an upper-case GUID name with .pdf, and its bytes must equal the
    // report.pdf just written.
    static const QRegularExpression guidName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pdf$"));
    EXPECT_TRUE(guidName.match(mail.attachmentNames.first()).hasMatch())
        << mail.attachmentNames.first().toStdString();
    EXPECT_EQ(mail.attachments.first(), written);

    // A second mail of the same sheet goes under a name of its own.
    dialogs.nextText(address);
    // A fresh baseline keeps the first mail out of the second count.
    const QStringList beforeSecond = inboxFiles();
    ASSERT_TRUE(commands.mail().ok());
    const QList<ReceivedMail> second = mailsSince(beforeSecond);
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second.first().attachmentNames, mail.attachmentNames);
}

// Each case turns on one server fault (HTTP 500 or a truncated answer) on the upload or gateway
// path, or no fault for the two-recipient address. gatewayCalled says whether the gateway request
// should appear in the web log; the upload faults stop before that request is made.
TEST_F(DeliveryTest, MailFailuresAreNamedAndNeverReportedAsSent)
{
    const struct
    {
        const char* label;
        const char* path; // a fault switched on, or none
        const char* kind;
        QString address;
        const char* named;
        bool gatewayCalled;
    } cases[] = {
        {"upload refused", "/xray/saveattachedfile.cfm", "500", QStringLiteral("doc@clinic.example"),
         "could not be uploaded", false},
        {"upload cut short", "/xray/saveattachedfile.cfm", "truncate", QStringLiteral("doc@clinic.example"),
         "could not be uploaded", false},
        {"gateway down", "/xray/emailgateway.cfm", "500", QStringLiteral("doc@clinic.example"),
         "mail gateway refused", true},
        // The gateway itself turns down a second recipient slipped in with the address.
        {"two recipients", nullptr, nullptr, QStringLiteral("doc@clinic.example, eve@elsewhere.example"),
         "mail gateway refused", true},
    };
    for (const auto& c : cases) {
        // Faults left over from an earlier case or test are cleared, so each case meets only its
        // own.
        ASSERT_TRUE(resetWebFaults());
        if (c.path) {
            ASSERT_TRUE(setWebFault(QLatin1String(c.path), QLatin1String(c.kind)));
        }
        ScriptedDialogs dialogs;
        dialogs.nextText(c.address);
        // The log size taken here makes webLogSince read only this case's requests.
        const qint64 log = webLogSize();
        const QStringList before = inboxFiles();
        const auto shown = show(study);
        ASSERT_TRUE(shown);
        report::ReportCommands commands(*shown);
        const reading::ReadingOutcome sent = commands.mail();
        EXPECT_EQ(sent.kind, reading::ReadingOutcome::Kind::Failed) << c.label;
        EXPECT_FALSE(dialogs.texts(Dialogs::Kind::Message)
                         .contains(QStringLiteral("The email has been sent correctly")))
            << c.label;
        EXPECT_TRUE(dialogs.texts(Dialogs::Kind::Error).join(' ').contains(QLatin1String(c.named)))
            << c.label << " " << dialogs.lastText().toStdString();
        // The server logs a request just after answering it.
        auto gatewayLogged = [&] {
            return !webLogSince(log).filter(QStringLiteral("emailgateway.cfm")).isEmpty();
        };
        // When a gateway call is expected, this polls every 20 ms for up to 5 s, because the log
        // line follows the answer. Otherwise the timer has already expired, so the loop checks
        // only once.
        for (QDeadlineTimer wait(c.gatewayCalled ? 5000 : 0); !gatewayLogged() && !wait.hasExpired();)
            QThread::msleep(20);
        EXPECT_EQ(gatewayLogged(), c.gatewayCalled) << c.label;
        EXPECT_TRUE(mailsSince(before).isEmpty()) << c.label;
    }
    // Clearing the faults at the end keeps later tests from meeting the last fault.
    ASSERT_TRUE(resetWebFaults());
}

TEST_F(DeliveryTest, CancelledMailUploadsNothing)
{
    const auto shown = show(study);
    ASSERT_TRUE(shown);
    ScriptedDialogs dialogs;
    const qint64 log = webLogSize();
    const QStringList before = inboxFiles();
    report::ReportCommands commands(*shown);
    // No input answer is queued, so the address box is cancelled. No .cfm request in the log means
    // nothing was uploaded.
    EXPECT_EQ(commands.mail().refusal, reading::Refusal::Cancelled);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("User cancelled the dialog"));
    EXPECT_TRUE(webLogSince(log).filter(QStringLiteral(".cfm")).isEmpty());
    EXPECT_TRUE(mailsSince(before).isEmpty());
}

// A sheet without its report (the texts could not be read, or the study's row is gone) is blank
// where the report goes: the viewer's fax and mail and the editor's fax refuse it, and no success
// text follows. The facilities still come when only the row is gone.
TEST_F(DeliveryTest, ASheetWithoutItsReportIsNeitherFaxedNorMailed)
{
    // The facilities checked in the "row gone" case come from these rows: North Clinic is the
    // referring doctor's title and Reading Centre is radiologist 7's title.
    db().exec(QStringLiteral("insert into docinfo (id, login, password, docname, title, privilege) values "
                             "(41, 'ref', 'x', 'Dr Referring', 'North Clinic', 'Doctor'), "
                             "(7, 'rad', 'x', 'Dr Reader 7', 'Reading Centre', 'Radiologist')"));
    // Ends this workstation's connection: the sheet's first statement meets the dead link.
    auto dropLink = [&] {
        // Reads this workstation's own connection id and kills it as root, so the next statement
        // on that link fails.
        Query id(dm->MySQLServer1, QStringLiteral("id"));
        id.addLine(QStringLiteral("select connection_id() as id"));
        ASSERT_TRUE(id.open()) << id.lastError().toStdString();
        QString err;
        ASSERT_TRUE(
            rootSql(QStringLiteral("KILL %1").arg(id.integer(QStringLiteral("id"))), {}, nullptr, &err))
            << err.toStdString();
    };
    auto removeRow = [&] { db().exec(QStringLiteral("delete from worklist where patientid = 'F1'")); };
    // The texts' statement fails while the image list still reads.
    auto hideDoctors = [&] {
        QString err;
        ASSERT_TRUE(
            rootSql(QStringLiteral("rename table docinfo to docinfo_away"), db().name(), nullptr, &err))
            << err.toStdString();
    };
    // No error check here, because this also runs after faults that never renamed the table.
    auto showDoctors = [&] { rootSql(QStringLiteral("rename table docinfo_away to docinfo"), db().name()); };
    enum class Command { ViewerFax, ViewerMail, EditorFax };
    const struct
    {
        const char* label;
        std::function<void()> fault;
        const char* named;
        QList<Command> commands;
    } faults[] = {
        // The mail reads the image list first, which meets the dropped link instead.
        {"link dropped",
         dropLink,
         "the report texts could not be read",
         {Command::ViewerFax, Command::EditorFax}},
        {"texts unreadable",
         hideDoctors,
         "the report texts could not be read",
         {Command::ViewerFax, Command::ViewerMail, Command::EditorFax}},
        {"row gone",
         removeRow,
         "this study is no longer in the worklist",
         {Command::ViewerFax, Command::ViewerMail, Command::EditorFax}},
    };
    // Each fault is tried with each command listed for it, and the trace names the pair when a
    // check fails.
    for (const auto& f : faults) {
        for (const Command command : f.commands) {
            SCOPED_TRACE(std::string(f.label) + ", command " + std::to_string(int(command)));
            db().exec(QStringLiteral("delete from faxoutbox"));
            // Every pass starts from a fresh F1 row, because the "row gone" fault deletes it.
            removeRow();
            study = addStudy(QStringLiteral("F1"), QStringLiteral("7"), images);
            ScriptedDialogs dialogs;
            // Both answers are queued, so a command that got as far as asking would go through; a
            // refusal can therefore only come from the fault.
            dialogs.nextConfirm(true);
            dialogs.nextText(QStringLiteral("doc@clinic.example"));
            const QStringList before = inboxFiles();
            const auto shown = show(study);
            ASSERT_TRUE(shown);
            // The editor holds the study's report as it read it, before anything went wrong.
            ASSERT_TRUE(shown->openReport().ok());
            report::ReportCommands commands(*shown);
            // The fault strikes after the window is shown and the report is opened, so only the
            // send meets it.
            f.fault();
            reading::ReadingOutcome sent;
            switch (command) {
            case Command::ViewerFax:
                sent = commands.fax();
                break;
            case Command::ViewerMail:
                sent = commands.mail();
                break;
            case Command::EditorFax:
                sent = commands.faxEditorsReport();
                break;
            }
            // The table is renamed back before the checks, so the next pass finds docinfo in place
            // even if an assertion fails.
            showDoctors();
            EXPECT_FALSE(sent.ok());
            EXPECT_TRUE(dialogs.texts(Dialogs::Kind::Error).join(' ').contains(QLatin1String(f.named)))
                << dialogs.texts(Dialogs::Kind::Error).join('|').toStdString();
            EXPECT_FALSE(
                dialogs.texts(Dialogs::Kind::Message).join(' ').contains(QLatin1String("correctly")));
            EXPECT_FALSE(dialogs.texts(Dialogs::Kind::Message).join(' ').contains(QLatin1String("in queue")));
            EXPECT_TRUE(faxRows().isEmpty());
            EXPECT_TRUE(mailsSince(before).isEmpty());
            if (QByteArray(f.label) == "row gone") {
                EXPECT_EQ(shown->sheetData().variable(QStringLiteral("docfacility")),
                          QStringLiteral("North Clinic"));
                EXPECT_EQ(shown->sheetData().variable(QStringLiteral("facility")),
                          QStringLiteral("Reading Centre"));
            }
        }
    }
}

} // namespace
} // namespace talma::test
