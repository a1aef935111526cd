// Values from the database that look like markup, walked through every window that shows them:
// each is shown as the characters it holds, and no picture it names is ever read.
#include "AppTestSupport.h"

#include "common/Pictures.h"

#include "app/Shell.h"
#include "app/TLoginForm.h"
#include "media/gui/TCompareForm.h"
#include "report/core/BatchPrint.h"
#include "report/gui/TDoneStudiesForm.h"
#include "report/gui/TEditExamForm.h"
#include "report/gui/TMultiPrintForm.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QToolTip>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talma;
using namespace talma::test;

namespace {

// A picture that records being opened (inotify) and a FIFO whose writer gets through only when
// someone opens it for reading; the writer meets every reader, so an open never hangs the test.
class WatchedFiles
{
public:
    // QTemporaryDir fills in the XXXXXX; the directory and both files go when the object is
    // destroyed.
    WatchedFiles() : m_dir(QStringLiteral("/tmp/tlmXXXXXX"))
    {
        m_picture = m_dir.filePath(QStringLiteral("p"));
        m_fifo = m_dir.filePath(QStringLiteral("f"));
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        // A 200×200 PNG and a FIFO readable by the owner alone; the object is usable only when
        // both were made.
        m_ok = image.save(m_picture, "PNG") && ::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0;
        // Non-blocking, so that opened() never waits when nothing touched the picture.
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_ok =
            m_ok && m_watch >= 0 &&
            ::inotify_add_watch(m_watch, QFile::encodeName(m_picture).constData(), IN_OPEN | IN_ACCESS) >= 0;
        // Opening a FIFO for writing blocks until someone opens it for reading. The writer waits
        // there, notes the reader and closes; the reader then sees end of file, not a hang, and
        // the writer goes back to wait for the next reader.
        m_writer = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_CLOEXEC);
                // The open that the destructor makes to wake the writer must not count as a
                // reader.
                if (!m_stop)
                    m_fifoOpened = true;
                if (fd >= 0)
                    ::close(fd);
            }
            m_writerDone = true;
        });
    }
    ~WatchedFiles()
    {
        // The writer may sit blocked in open. Each non-blocking open for reading releases it, and
        // the loop repeats until the writer has seen m_stop and left. The short sleep gives it
        // time to do that before the read end closes again.
        m_stop = true;
        while (!m_writerDone) {
            const int unblock =
                ::open(QFile::encodeName(m_fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QThread::msleep(5);
            if (unblock >= 0)
                ::close(unblock);
        }
        m_writer.join();
        if (m_watch >= 0)
            ::close(m_watch);
    }

    bool ok() const { return m_ok; }
    // A value that names both files as pictures, after a letter that tells the fields apart.
    QString hostile(const char* field) const
    {
        // For example, hostile("P") gives P followed by two img tags, one naming the picture and
        // one the FIFO. The letter shows which field a text came from.
        return QStringLiteral("%1<img src=\"%2\"><img src=\"%3\">")
            .arg(QLatin1String(field), m_picture, m_fifo);
    }
    // What was opened since the last call.
    QString opened()
    {
        QStringList what;
        char events[4096];
        // Any event at all means the picture was opened or read. One read takes the queued events,
        // up to 4096 bytes of them, so the next call reports only what came after.
        if (::read(m_watch, events, sizeof events) > 0)
            what << QStringLiteral("the picture");
        // exchange clears the flag as it reads it, so each call reports only new opens.
        if (m_fifoOpened.exchange(false))
            what << QStringLiteral("the FIFO");
        return what.join(QStringLiteral(" and "));
    }

private:
    QTemporaryDir m_dir;
    QString m_picture;
    QString m_fifo;
    bool m_ok = false;
    int m_watch = -1;
    std::atomic<bool> m_fifoOpened{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_writerDone{false};
    std::thread m_writer;
};

// How Qt shows a tooltip: as markup when it looks like markup.
QString shownToolTip(const QString& tip)
{
    // Rendering the tip as HTML turns the tags into pictures and drops them from the plain text. A
    // shown tip that no longer contains the marker therefore went out as markup.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// Everything a window shows of its values, as the user sees it, with the tooltips of its controls
// and cells (a cut cell's included) put on screen the way Qt shows them.
struct Shown
{
    QStringList texts;
    QStringList markup; // what shows a value as markup
};

Shown walk(QWidget* window, const QString& marker)
{
    Shown s;
    window->grab(); // lays out and paints: that is when a text's pictures are loaded
    // Tips without the marker are skipped. The rest are really shown and their window grabbed, so
    // that any picture they name would be loaded and seen by WatchedFiles.
    auto tip = [&](const QString& text, const QString& where) {
        if (!text.contains(marker))
            return;
        s.texts << shownToolTip(text);
        QToolTip::showText(QPoint(10, 10), text, window);
        if (QWidget* tipWindow = QApplication::topLevelAt(QPoint(12, 12)))
            tipWindow->grab();
        QToolTip::hideText();
        if (!shownToolTip(text).contains(marker))
            s.markup << where + QStringLiteral(" (tooltip)");
    };
    s.texts << window->windowTitle();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The object name if there is one, otherwise the class, so a failure names the control.
        const QString where =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        tip(w->toolTip(), where);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->sizeHint(); // a hidden label lays its text out too
            if (label->text().contains(marker)) {
                s.texts << label->text();
                // A label counts as markup when it is set to rich text, or when it is left to
                // auto-detect and its text looks like markup; plain-text labels never count.
                if (label->textFormat() != Qt::PlainText &&
                    (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())))
                    s.markup << where;
            }
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            s.texts << line->text();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            s.texts << plain->toPlainText();
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            s.texts << rich->toPlainText();
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) {
                    const QModelIndex i = m->index(r, c);
                    s.texts << i.data(Qt::DisplayRole).toString();
                    tip(i.data(Qt::ToolTipRole).toString(), where);
                    tip(ui::cutCellToolTip(view, i), where + QStringLiteral(" (cut cell)"));
                }
            }
        }
    }
    return s;
}

// Reports that a printer exists, walks the given window each time a sheet is built, and prints
// nothing. build() returns no sheets, and print() succeeds.
class RecordingSheets : public report::StudySheetPrinter
{
public:
    bool hasPrinter() const override { return true; }
    QStringList build(const Query&) override
    {
        if (window)
            shown.append(walk(window, marker));
        return {};
    }
    report::SheetJobResult print() override { return {true, {}}; }

    QWidget* window = nullptr;
    QString marker;
    QList<Shown> shown;
};

TEST(HostileData, EveryWindowShowsValuesAsTextAndOpensNoFileTheyName)
{
    ASSERT_TRUE(accountsDatabase().ok()) << accountsDatabase().error().toStdString();
    WatchedFiles files;
    ASSERT_TRUE(files.ok());
    // Only the opening of the tag: a text that holds it shows the tag as characters and not as a
    // picture.
    const QString marker = QStringLiteral("<img src=");
    const QString patient = files.hostile("P");
    const QString doctor = files.hostile("D");
    const QString radiologist = files.hostile("R");
    const QString exam = files.hostile("E");
    const QString reason = files.hostile("X");
    const QString soundBy = files.hostile("S");
    const QString file = files.hostile("F");
    // The process id keeps this run's rows apart from those of other runs, and the cleanup at the
    // end deletes by it.
    const QString id = QStringLiteral("P-HOSTILE-%1").arg(QCoreApplication::applicationPid());
    const QString today = QDate::currentDate().toString(Qt::ISODate);

    // A Transcriptionist sees every patient and files for the study's radiologist, whose name
    // the statement shows.
    accountsDatabase().exec(
        QStringLiteral("DELETE FROM docinfo WHERE id = 40; INSERT INTO docinfo (id, login, "
                       "password, docname, privilege) VALUES (40, 'hostile', "
                       "'hostile-pw', %1, 'Transcriptionist');")
            .arg(sqlText(radiologist)));
    // Two studies, so that the comparison has both sides; the newer one is dated today for the
    // statement and batch printing.
    const struct
    {
        QString dos;
        QString dates;
        QString exam;
    } studies[] = {{QStringLiteral("01/02/2024"), QStringLiteral("2024-01-02"), exam},
                   {QStringLiteral("03/04/2024"), today, exam + QLatin1Char('2')}};
    QStringList rows;
    for (const auto& study : studies)
        rows << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7, %8, 'Final', 40, %9, %10, 'r', 'i')")
                    .arg(sqlText(file + QStringLiteral("-%1.dcm").arg(rows.size())), sqlText(id),
                         sqlText(patient), sqlText(study.exam), sqlText(study.dos), sqlText(study.dates),
                         sqlText(doctor), sqlText(reason), sqlText(radiologist))
                    .arg(sqlText(soundBy));
    accountsDatabase().exec(
        QStringLiteral("INSERT INTO worklist (filename, patientid, patientname, exam, dos, "
                       "dates, doctorname, examreason, status, radiologistID, radiologist, "
                       "SoundByRadiologistName, resultat, impression) VALUES ") +
        rows.join(QLatin1Char(',')));

    ui::ScriptedDialogs dialogs;
    app::Shell shell(accountsDatabase().settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    QList<std::pair<QString, Shown>> seen;
    // Each window is walked, and then no file may have been opened since the previous check.
    auto visit = [&](const QString& name, QWidget* window) {
        seen.append({name, walk(window, marker)});
        const QString opened = files.opened();
        EXPECT_TRUE(opened.isEmpty()) << name.toStdString() << " opened " << opened.toStdString();
    };

    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("hostile"));
    shell.login()->Password->setText(QStringLiteral("hostile-pw"));
    shell.login()->BTLoginClick();
    ASSERT_TRUE(shell.worklist()->isVisible());
    // The run's patient is picked wherever it lies among the other rows of the shared database.
    for (int i = 0; i < shell.worklist()->list().count(); ++i)
        if (shell.worklist()->list().at(i).patientid == id)
            shell.worklist()->list().setCurrent(i);
    ASSERT_EQ(shell.worklist()->list().currentRow()->patientid, id);
    visit(QStringLiteral("worklist"), shell.worklist());

    shell.worklist()->cxGrid1DBTableView1CellDblClick();
    viewer::TForm1& viewer = *shell.viewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // The viewer is walked only once its strip holds the study's cell, which is when the pictures
    // would be loaded.
    ASSERT_TRUE(waitFor([&] { return viewer.thumbnailStrip()->count() == 1; }));
    visit(QStringLiteral("viewer"), &viewer);

    emit viewer.editReportRequested();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.editor())); // it reads the study when activated
    visit(QStringLiteral("report editor"), shell.editor());
    shell.editor()->hide();

    // Both studies of the patient, side by side.
    QItemSelectionModel* selection = viewer.studyGrid()->selectionModel();
    // Rows 0 and 1 are the patient's two studies; the comparison opens on the selected rows.
    for (int row = 0; row < 2; ++row)
        selection->select(viewer.studyGrid()->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    bool compared = false;
    QObject::connect(shell.compare(), &media::TCompareForm::compared, [&] { compared = true; });
    shell.compare()->show();
    // The comparison is walked only after it signals that both sides are shown.
    ASSERT_TRUE(waitFor([&] { return compared; }));
    visit(QStringLiteral("comparison"), shell.compare());
    shell.compare()->CloseMeClick();

    report::TDoneStudiesForm* statement = shell.doneStudies();
    statement->show();
    // The statement covers 2024-01-01 to today, which takes in both studies.
    statement->FromDate->setDate(QDate(2024, 1, 1));
    statement->ToDate->setDate(QDate::currentDate());
    statement->Button1Click();
    visit(QStringLiteral("statement"), statement);
    statement->hide();

    report::TMultiPrintForm* batch = shell.multiPrint();
    // The form takes ownership of the printer, so a raw pointer is kept to read what it recorded.
    auto sheets = std::make_unique<RecordingSheets>();
    RecordingSheets* printed = sheets.get();
    printed->window = batch;
    printed->marker = marker;
    batch->setSheetPrinter(std::move(sheets));
    batch->show();
    batch->DateFrom->setDate(QDate(2024, 1, 1));
    batch->DateTO->setDate(QDate::currentDate());
    batch->Button1Click();
    batch->hide();
    // An empty list means build() was never called, so the batch window was never walked at print
    // time.
    ASSERT_FALSE(printed->shown.isEmpty()) << "batch printing printed nothing";
    for (const Shown& s : printed->shown)
        seen.append({QStringLiteral("batch printing"), s});
    EXPECT_TRUE(files.opened().isEmpty()) << "batch printing opened a file";

    // Each value in the windows that show it, as the characters it holds (the worklist cuts its
    // values at their width; the tags are whole well before that).
    const qsizetype kShownWhole = 40;
    const std::pair<QString, QStringList> expected[] = {
        {QStringLiteral("worklist"), {patient, doctor}},
        {QStringLiteral("viewer"), {patient, doctor, exam, reason, soundBy, file}},
        {QStringLiteral("report editor"), {patient, exam, reason}},
        {QStringLiteral("comparison"), {patient, exam, file}},
        {QStringLiteral("statement"), {radiologist, patient, exam, doctor}},
        {QStringLiteral("batch printing"), {patient}},
    };
    // Each expected value must appear in at least one text from at least one walk of that window.
    for (const auto& [name, values] : expected) {
        for (const QString& value : values) {
            bool found = false;
            for (const auto& [window, shown] : seen)
                if (window == name)
                    for (const QString& text : shown.texts)
                        found = found || text.contains(value.left(kShownWhole));
            EXPECT_TRUE(found) << name.toStdString() << " does not show " << value.toStdString();
        }
    }
    // No window may show any value as markup, tooltips and cut cells included.
    for (const auto& [window, shown] : seen)
        EXPECT_TRUE(shown.markup.isEmpty())
            << window.toStdString()
            << " shows as markup: " << shown.markup.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(files.opened().isEmpty());
    // Removes this run's rows and account 40 from the database shared with other tests.
    accountsDatabase().exec(
        QStringLiteral("DELETE FROM worklist WHERE patientid = %1; DELETE FROM docinfo WHERE id = 40;")
            .arg(sqlText(id)));
}

} // namespace
