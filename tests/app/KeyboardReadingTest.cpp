// A reading session from the keyboard alone, on the whole program and its real services: log in,
// open the first patient of the worklist, walk the images, change the view and take it back,
// write and save the report, close the editor and go on to the next patient, five times over.
// Keys go to whatever has the focus, as a user's would; every message box is answered with
// Return on its focused button.
#include "AppTestSupport.h"

#include "app/Shell.h"
#include "app/TLoginForm.h"
#include "common/Pictures.h"
#include "reading/core/ReadingSession.h"
#include "report/gui/TEditExamForm.h"
#include "ui/RichTextBox.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace talma;
using namespace talma::test;

namespace {

// Answers each message box with Return on its focused button and keeps its text. A box that
// Return does not close has no default button: it is named, then closed, so the run goes on.
class KeyboardAnswers : public QObject
{
public:
    KeyboardAnswers()
    {
        connect(&m_poll, &QTimer::timeout, this, &KeyboardAnswers::answer);
        m_poll.start(20);
    }
    QStringList texts;
    QStringList withoutDefault;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != m_box) {
            // A box went: the offscreen platform has no window manager to give the keyboard back
            // to the window it belonged to, so this does what one would.
            if (m_owner && !QApplication::activeWindow())
                m_owner->activateWindow();
            m_box = box;
            m_owner = box && box->parentWidget() ? box->parentWidget()->window() : nullptr;
            m_tries = 0;
            if (box)
                texts << box->text();
        }
        if (!box)
            return;
        if (++m_tries > 5) {
            withoutDefault << box->text();
            box->reject();
            return;
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == box ? focus : box, Qt::Key_Return);
    }
    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_owner;
    QTimer m_poll;
    int m_tries = 0;
};

// A key to whatever has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    QTest::keyClick(focus, key, modifiers);
}

void type(const QString& text)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    QTest::keyClicks(focus, text);
}

QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

TEST(KeyboardReading, FivePatientsFromTheWorklistToTheirSavedReportsWithKeysOnly)
{
    ScratchDatabase& db = accountsDatabase();
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    constexpr int kPatients = 5;
    constexpr int kImages = 3;
    const QString tag = QStringLiteral("KEYS%1-").arg(QCoreApplication::applicationPid());
    WebFiles pics(QStringLiteral("keys"));
    // Inserted last, so they are the newest rows: the worklist lists patient 5 first.
    for (int p = 1; p <= kPatients; ++p) {
        QStringList rows;
        for (int i = 0; i < kImages; ++i) {
            const QString file = pics.name(QStringLiteral("%1%2_%3.dcm").arg(tag).arg(p).arg(i));
            pics.putImage(file, 40 + 10 * i);
            rows << QStringLiteral(
                        "(%1, %2, 'KEYS^PATIENT%3', 'CHEST', '09/09/2024', '2024-09-09', 'Dr Ref', "
                        "'NEW', 17)")
                        .arg(sqlText(file), sqlText(tag + QString::number(p)))
                        .arg(p);
        }
        db.exec(QStringLiteral("INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, "
                               "doctorname, status, radiologistID) VALUES ") +
                rows.join(QLatin1Char(',')) + QLatin1Char(';'));
    }

    KeyboardAnswers answers;
    app::Shell shell(db.settings());
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    shell.showLogin();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.login()));

    // Login: the login box has the keyboard, Tab to the password, Enter.
    ASSERT_EQ(focusName(), QStringLiteral("Login"));
    type(QStringLiteral("tra"));
    press(Qt::Key_Tab);
    type(QStringLiteral("tra-pw"));
    press(Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.worklist()->isVisible() && !shell.login()->isVisible(); }));
    // The please-wait window came and went over the list; a window manager gives the keyboard to
    // the window left in front, which the offscreen platform does not.
    if (QApplication::activeWindow() != shell.worklist())
        shell.worklist()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.worklist()));

    // The worklist: the list has the keyboard; Home picks its first row, Enter opens it.
    ASSERT_EQ(focusName(), QStringLiteral("cxGrid1"));
    press(Qt::Key_Home);
    ASSERT_EQ(shell.worklist()->list().currentRow()->patientid, tag + QString::number(kPatients));
    press(Qt::Key_Return);
    viewer::TForm1& viewer = *shell.viewer();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    report::TEditExamForm& editor = *shell.editor();

    for (int n = 0; n < kPatients; ++n) {
        const QString patient = tag + QString::number(kPatients - n);
        SCOPED_TRACE(patient.toStdString());
        ASSERT_EQ(shell.reading().CurrentPatientId, patient);
        ASSERT_EQ(viewer.thumbnailStrip()->count(), kImages);

        // The images: Down to the second, End to the last; each comes on screen.
        const struct
        {
            Qt::Key key;
            int cell;
        } walk[] = {{Qt::Key_Down, 1}, {Qt::Key_End, kImages - 1}, {Qt::Key_Home, 0}};
        for (const auto& step : walk) {
            press(step.key);
            EXPECT_EQ(viewer.thumbnailStrip()->selectedIndex(), step.cell)
                << "focus " << focusName().toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // The newest row is the first cell.
                    const int level = 40 + 10 * (kImages - 1 - step.cell);
                    return qAbs(grayAtCentre(viewer.imageView()->image()) - level) <= 3;
                },
                10000))
                << "cell " << step.cell;
        }

        // A view change and back: R turns the image, Ctrl+Z brings the view before it.
        const QSize upright = viewer.imageView()->image().size();
        press(Qt::Key_R);
        EXPECT_EQ(viewer.imageView()->image().size(), upright.transposed());
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(viewer.imageView()->image().size(), upright);

        // The report: Ctrl+E opens the editor with the Results text ready for typing.
        press(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << "focus " << focusName().toStdString();
        ASSERT_EQ(QApplication::focusWidget(), editor.resultBox());
        type(QStringLiteral("Lungs clear, patient %1.").arg(kPatients - n));
        press(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), editor.impressionBox());
        type(QStringLiteral("No acute finding %1.").arg(kPatients - n));
        answers.texts.clear();
        press(Qt::Key_S, Qt::ControlModifier);
        // A button's key presses it a moment later, shown pressed meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() >= 2; }, 10000));
        EXPECT_EQ(answers.texts,
                  (QStringList{QStringLiteral("Result and impression saved"),
                               QStringLiteral("Do you want the result be faxed to the  Physician?")}));
        // The boxes gone, the keyboard is the editor's again (the window manager's part).
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        if (QApplication::activeWindow() != &editor)
            editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.isVisible(); }));
        // As a window manager gives the keyboard to the window under one that closes.
        if (!QApplication::activeWindow())
            viewer.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer)) << "focus " << focusName().toStdString();

        // On to the next patient of the worklist (on the last one it stays).
        press(Qt::Key_PageDown, Qt::ControlModifier);
    }
    EXPECT_EQ(shell.reading().CurrentPatientId, tag + QStringLiteral("1"));
    EXPECT_TRUE(answers.withoutDefault.isEmpty()) << answers.withoutDefault.join('\n').toStdString();

    for (int p = 1; p <= kPatients; ++p) {
        SCOPED_TRACE(p);
        const QString where =
            QStringLiteral(" from worklist where patientid = %1").arg(sqlText(tag + QString::number(p)));
        EXPECT_EQ(db.query(QStringLiteral("select group_concat(distinct status)") + where),
                  QStringLiteral("Final"));
        EXPECT_EQ(db.query(QStringLiteral("select count(*)") + where +
                           QStringLiteral(" and resultat like %1 and impression like %2")
                               .arg(sqlText(QStringLiteral("%Lungs clear, patient %1.%").arg(p)),
                                    sqlText(QStringLiteral("%No acute finding %1.%").arg(p)))),
                  QString::number(kImages));
    }
}

} // namespace
