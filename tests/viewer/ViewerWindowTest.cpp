/*
 * Drives the viewer window end to end against the shared stack. Each test fills the scratch
 * database and the web server's picture files, opens a patient's studies, presses the window's
 * buttons or keys, and then checks the screen, the session and the web server's request log. The
 * ViewerWindow fixture builds one ReadingSession per test, points the stack's study list at that
 * session's list and hands the session and the worklist to a new TForm1, so the grid, the session
 * and the list share one current study. ViewerOnArchive swaps the picture source for a DICOMweb
 * archive around that setup. Many checks poll the event loop, because pictures arrive
 * asynchronously.
 */
#include "ViewerFixture.h"

#include "DemoArchive.h"

#include "common/ArchiveRelay.h"
#include "common/ModelCheck.h"
#include "common/widgets/Heard.h"

#include "common/Pictures.h"
#include "data/Connection.h"
#include "data/Context.h"
#include "data/ImageFetcher.h"
#include "data/Query.h"
#include "data/Settings.h"
#include "data/Statement.h"
#include "dicom/core/DicomWebSource.h"
#include "reading/core/ReadingSession.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/RichTextBox.h"
#include "viewer/core/KeyMap.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/ScreenPicture.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/KeyOverview.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "viewer/gui/ViewerKeys.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <tuple>

using namespace talma;
using namespace talma::test;
using talma::viewer::TForm1;
using talma::viewer::ThumbnailStrip;

namespace {

class ViewerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stack is checked before anything touches it; reset then deletes the worklist,
        // docinfo and macro rows, so each test starts with no studies, doctors or macros.
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        // Session id 17 is what DocIDLabel shows and what the EditReport tests expect bound as :2
        // of the macro query. The privilege Radiologist is the RoleRules case that shows every
        // role-gated control.
        stack().session.id = QStringLiteral("17");
        stack().session.privilege = QStringLiteral("Radiologist");
        // The session is built before the window, and the stack's study list is pointed at the
        // session's own list. openStudies in a test then fills the very list the window's grid
        // shows.
        reading = std::make_unique<reading::ReadingSession>(stack().ctx);
        stack().useStudyList(&reading->studies());
        reading->setWorklist(&list);
        reading->ReportingRadiologistID = stack().session.id;
        // The window holds the context and the session by reference. Because window is declared
        // after reading, it is destroyed first, so it never outlives the session.
        window = std::make_unique<TForm1>(stack().ctx, *reading);
        // Each watched model gets a name for ModelCheck's reports: the worklist, the grid's model
        // and the strip's model.
        models.watch(&list, "worklist");
        models.watch(window->studyGrid()->model(), "study grid");
        models.watch(window->thumbnailStrip()->model(), "thumbnail strip");
    }

    // The stack outlives every test, so its study list is unhooked here, before the fixture's
    // session is destroyed.
    void TearDown() override { stack().useStudyList(nullptr); }
    static ViewerStack& stack() { return ViewerStack::get(); }

    // Looks up a child of the window by object name. A missing child is recorded as a non-fatal
    // failure that names it and comes back as nullptr; shown and labelText dereference the result
    // directly.
    template <typename W> W* child(const char* name) const
    {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool shown(const char* name) const { return !child<QWidget>(name)->isHidden(); }
    QString labelText(const char* name) const { return child<QLabel>(name)->text(); }
    // Tests write each picture with its own grey level, so the grey at the centre of the view's
    // image tells which file is on screen.
    int shownLevel() const { return grayAtCentre(window->imageView()->image()); }
    // Two levels count as the same picture when they differ by at most 3; for an expected 80, any
    // reading from 77 to 83 passes.
    static bool near(int level, int expected) { return qAbs(level - expected) <= 3; }

    // One patient with one study of `images` rows; row ids grow with the index.
    void addPatient(WebFiles& pics, const QString& patientId, int level, int images = 1,
                    const QString& extra = {})
    {
        // Image i of the patient gets level + i and the next row id. With level 60 and images 3,
        // PD_0, PD_1 and PD_2 are written at 60, 61 and 62, and PD_2 has the highest id.
        for (int i = 0; i < images; ++i) {
            const QString file = pics.prefix() + patientId + QStringLiteral("_%1.dcm").arg(i);
            pics.putImage(file, level + i);
            // The extra SQL assignments are passed with every row of the patient, so a column set
            // there holds for each image of the study.
            stack().addImageRow(nextId++, file, patientId, QStringLiteral("08/08/2024"),
                                QStringLiteral("PELVIS"), extra);
        }
    }

    // The worklist the session walks for previous and next patient; tests append its rows directly
    // and choose its filter, order and current row.
    worklist::WorklistList list;
    // One session per window, as the shell holds it for the one viewer of a run.
    std::unique_ptr<reading::ReadingSession> reading;
    std::unique_ptr<TForm1> window;
    ModelCheck models;
    // Row ids handed to addImageRow; incrementing per row keeps ids unique across all patients
    // added in one test.
    int nextId = 1;
};

TEST_F(ViewerWindow, DisplayShowsTheStudyAndLeavesNothingBusy)
{
    WebFiles pics(QStringLiteral("display"));
    // Three image rows at levels 60, 61 and 62. Setting fullpath to '3' makes the loaded study
    // report macro group 3, and the sound column feeds SoundBYLabel.
    addPatient(pics, QStringLiteral("PD"), 60, 3,
               QStringLiteral("SoundByRadiologistName = 'Dr Sound', fullpath = '3'"));
    // The docinfo row supplies both the facility label and the doctor's fax of the loaded study.
    stack().db.exec(QStringLiteral(
        "insert into docinfo (docname, title, fax) values ('Dr Who', 'Clinic A', '555-0100');"));
    stack().openStudies(QStringLiteral("PD"));
    // A grid row is selected first, so the test can see that the load clears the selection.
    window->studyGrid()->selectRow(0);

    // The checks below run right after the call, with no waiting, so the load has already put the
    // first picture, the strip and the labels in place when it returns.
    window->BTDisplayClick();

    EXPECT_EQ(window->thumbnailStrip()->count(), 3);
    // The newest row, PD_2 at level 62, is shown first, and its file name becomes the session's
    // ImageRowFile.
    EXPECT_TRUE(near(shownLevel(), 62)) << "the newest image row: " << shownLevel();
    EXPECT_EQ(labelText("DocFacility"), QStringLiteral("Doc facility: Clinic A"));
    ASSERT_TRUE(reading->loaded());
    EXPECT_EQ(reading->loaded()->doctorFax, QStringLiteral("555-0100"));
    EXPECT_EQ(labelText("DocIDLabel"), QStringLiteral("17"));
    EXPECT_EQ(labelText("SoundBYLabel"), QStringLiteral("Sound recorded by Dr Sound"));
    EXPECT_EQ(reading->CurrentPatientId, QStringLiteral("PD"));
    EXPECT_EQ(reading->loaded()->macroGroupId, QStringLiteral("3"));
    EXPECT_EQ(reading->ImageRowFile, pics.prefix() + QStringLiteral("PD_2.dcm"));
    EXPECT_EQ(reading->ReportingRadiologistID, QStringLiteral("17"));
    EXPECT_EQ(child<QLineEdit>("RzDBEdit2")->text(), QStringLiteral("DOE^JANE"));
    EXPECT_EQ(window->examBoxText(), QStringLiteral("PELVIS"));
    // The study number label must equal the highest id of getunumber, and that id must exist after
    // the load.
    const QString number = stack().db.query(QStringLiteral("select max(id) from getunumber"));
    EXPECT_FALSE(number.isEmpty());
    EXPECT_EQ(labelText("StudyIDText"), number);
    EXPECT_TRUE(window->selectedStudyRows().isEmpty()) << "loading clears the grid's selection";
    // None of the busy state may remain: the wait panel, the strip's progress bar and any override
    // cursor are gone after the load.
    EXPECT_FALSE(shown("Wait1"));
    EXPECT_FALSE(shown("StripProgress"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Values from the database that look like markup: labels and tooltips show them as text, and a
// picture they name is never read.
TEST_F(ViewerWindow, MarkupInStoredValuesIsShownAsTextAndLoadsNoPicture)
{
    // A real 300 by 300 PNG on disk, so a label that rendered the img tag as rich text would grow
    // to the picture's height.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(grayPicture(300, 300, 10).save(picture, "PNG"));
    const QString tag = QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(picture).toString());
    WebFiles pics(QStringLiteral("markup"));
    // sqlText quotes the tag for SQL, so it lands unchanged both in the sound column of the image
    // row and in the docinfo title.
    addPatient(pics, QStringLiteral("PM"), 60, 1,
               QStringLiteral("SoundByRadiologistName = %1").arg(sqlText(tag)));
    stack().db.exec(
        QStringLiteral("insert into docinfo (docname, title) values ('Dr Who', %1);").arg(sqlText(tag)));
    stack().openStudies(QStringLiteral("PM"));

    window->BTDisplayClick();

    for (const char* name : {"DocFacility", "SoundBYLabel"}) {
        const QLabel* label = child<QLabel>(name);
        // Each label's text ends with the raw tag, and its size hint stays below 100 pixels. A
        // label that laid out the 300-pixel picture would be taller.
        EXPECT_TRUE(label->text().endsWith(tag)) << name;
        EXPECT_LT(label->sizeHint().height(), 100) << name << " laid out the picture";
    }
    ThumbnailStrip* strip = window->thumbnailStrip();
    // A cell appended with the tag as its caption. Its tooltip is HTML, so parsing the tooltip
    // back must give the tag itself as plain text.
    strip->appendCell(tag);
    const QModelIndex cell = strip->model()->index(strip->count() - 1, 0);
    QTextDocument tooltip;
    tooltip.setHtml(cell.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), tag);
}

// In the left panel at its width a reader tells the studies apart: the short columns show their
// values whole, the exam takes the rest, and a cut exam shows its whole text as a tooltip, as text.
TEST_F(ViewerWindow, TheStudyGridShowsItsShortColumnsWholeAndACutExamInItsTooltip)
{
    // The long exam also carries a bold tag, so the tooltip check shows that the text is escaped
    // and not rendered.
    const QString longExam = QStringLiteral("CERVICAL SPINE 2 OR 3 VIEWS <b>WITH</b> FLEXION AND EXTENSION");
    // Two studies of patient PG: a long dictated exam and a short HAND exam with its own dates
    // value.
    stack().addImageRow(nextId++, QStringLiteral("g1.dcm"), QStringLiteral("PG"),
                        QStringLiteral("06/24/2020"), longExam,
                        QStringLiteral("status = 'Dictated', soundstatus = 'Dictated'"));
    stack().addImageRow(nextId++, QStringLiteral("g2.dcm"), QStringLiteral("PG"),
                        QStringLiteral("12/31/2019"), QStringLiteral("HAND"),
                        QStringLiteral("dates = '2019-12-31'"));
    stack().openStudies(QStringLiteral("PG"));
    // The window is shown, exposed and grabbed, so the grid has its real layout and column widths
    // before cells are measured.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->grab();
    QTableView* grid = window->studyGrid();
    // The checks below hold for this panel width of 357 pixels.
    EXPECT_EQ(child<QWidget>("Panel1")->width(), 357);
    const QAbstractItemModel* m = grid->model();
    ASSERT_EQ(m->rowCount(), 2);
    int examRow = -1;
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            // Only column 0 of the long-exam row may be cut. Every other cell must fit whole,
            // which shows as an empty cutCellToolTip.
            if (c == 0 && i.data().toString() == longExam)
                examRow = r;
            else
                EXPECT_TRUE(ui::cutCellToolTip(grid, i).isEmpty())
                    << "cut: " << i.data().toString().toStdString() << " in column " << c;
        }
    }
    ASSERT_GE(examRow, 0);
    const QModelIndex exam = m->index(examRow, 0);
    // The column widths sum exactly to the viewport's width, because the exam column stretches
    // over what the short columns leave.
    int widths = 0;
    for (int c = 0; c < m->columnCount(); ++c)
        widths += grid->columnWidth(c);
    EXPECT_EQ(widths, grid->viewport()->width()) << "the exam column takes the rest of the panel";
    QTextDocument tooltip;
    tooltip.setHtml(ui::cutCellToolTip(grid, exam));
    EXPECT_EQ(tooltip.toPlainText(), longExam);
}

// What the screen showed, paint by paint, while a study loads.
class PaintLog : public QObject
{
public:
    // Installs itself as an event filter on the image view's viewport and the strip's viewport.
    // The filter only records; it never takes the event. It must be built while the window's
    // widgets exist.
    PaintLog(TForm1& window) : m_window(window)
    {
        window.imageView()->viewport()->installEventFilter(this);
        window.thumbnailStrip()->viewport()->installEventFilter(this);
    }
    // One entry per paint, in order. For the view it is 'view blank' or 'view N', where N is the
    // centre level divided by 10 (level 60 gives 'view 6', 180 gives 'view 18'), plus ' waiting'
    // while Wait1 shows. For the strip it is 'strip N', with N the cell count.
    QStringList entries;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        if (o == m_window.imageView()->viewport()) {
            const QImage& shown = m_window.imageView()->image();
            // Wait1 is looked up on every paint, and the result is dereferenced without a check.
            const bool waiting = !m_window.findChild<QWidget*>(QStringLiteral("Wait1"))->isHidden();
            entries << (shown.isNull() ? QStringLiteral("view blank")
                                       : QStringLiteral("view %1").arg(grayAtCentre(shown) / 10)) +
                           (waiting ? QStringLiteral(" waiting") : QString());
        } else {
            entries << QStringLiteral("strip %1").arg(m_window.thumbnailStrip()->count());
        }
        // Returning false lets the widget paint as usual.
        return false;
    }

private:
    TForm1& m_window;
};

TEST_F(ViewerWindow, TheEmptiedWindowIsOnScreenBeforeTheNextStudysPicture)
{
    WebFiles pics(QStringLiteral("emptied"));
    // PA's pictures are at levels 60 and 61, and PB's at 180 and 181; dividing by 10 makes them
    // 'view 6' and 'view 18' in the log.
    addPatient(pics, QStringLiteral("PA"), 60, 2);
    addPatient(pics, QStringLiteral("PB"), 180, 2);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    stack().openStudies(QStringLiteral("PA"));
    window->BTDisplayClick();
    ASSERT_EQ(window->thumbnailStrip()->count(), 2);
    // A predicate that is never true lets the event loop run the full 100 ms, so the first study's
    // pending paints and fetches settle before logging starts.
    waitFor([] { return false; }, 100);

    // Logging starts only now, so every entry belongs to the switch to PB.
    PaintLog log(*window);
    stack().openStudies(QStringLiteral("PB"));
    window->BTDisplayClick();
    waitFor([] { return false; }, 100);

    const QStringList& e = log.entries;
    ASSERT_FALSE(e.isEmpty());
    // Once the switch has begun, no paint may show a PA picture again.
    EXPECT_FALSE(e.join(' ').contains(QLatin1String("view 6")))
        << "the older study's picture never comes back";
    // Each entry is found by its first occurrence. A blank view with the wait panel and an empty
    // strip must both come before PB's picture, and the strip's two cells after it.
    const qsizetype blank = e.indexOf(QStringLiteral("view blank waiting"));
    const qsizetype emptyStrip = e.indexOf(QStringLiteral("strip 0"));
    const qsizetype picture = e.indexOf(QStringLiteral("view 18"));
    ASSERT_GE(blank, 0) << e.join(", ").toStdString();
    ASSERT_GE(emptyStrip, 0) << e.join(", ").toStdString();
    ASSERT_GE(picture, 0) << e.join(", ").toStdString();
    EXPECT_LT(blank, picture) << e.join(", ").toStdString();
    EXPECT_LT(emptyStrip, picture) << e.join(", ").toStdString();
    EXPECT_GT(e.indexOf(QStringLiteral("strip 2")), picture)
        << "the strip fills after the picture: " << e.join(", ").toStdString();
    window->hide();
}

TEST_F(ViewerWindow, StudyGridShowsTheStudyListAndReadsItsSelectionInGridOrder)
{
    // Three studies of patient PG, in months 1 to 3, with exams EXAM0 to EXAM2. The grid lists the
    // latest first, so EXAM2 is row 0 and EXAM0 is row 2.
    for (int i = 0; i < 3; ++i)
        stack().addImageRow(nextId++, QStringLiteral("g%1.dcm").arg(i), QStringLiteral("PG"),
                            QStringLiteral("0%1/01/2024").arg(i + 1), QStringLiteral("EXAM%1").arg(i),
                            QStringLiteral("dates = '2024-0%1-01'").arg(i + 1));
    stack().openStudies(QStringLiteral("PG"));
    QTableView* grid = window->studyGrid();
    QAbstractItemModel* m = grid->model();
    ASSERT_EQ(m->rowCount(), 3);
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Exam", "Status", "DOS", "Voice", "Selected"}));
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("EXAM2")) << "latest study first";
    // Row 0 has no recorded sound. Row 1 is not selected, shown as 'No' with an unchecked box.
    EXPECT_EQ(m->index(0, 3).data().toString(), QStringLiteral("no sound"));
    EXPECT_EQ(m->index(1, 4).data().toString(), QStringLiteral("No"));
    EXPECT_EQ(m->index(1, 4).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Row 1 is painted grey (192, 192, 192), while row 0 carries no background role at all.
    EXPECT_EQ(m->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 192, 192));
    EXPECT_FALSE(m->index(0, 0).data(Qt::BackgroundRole).isValid());

    auto* sel = grid->selectionModel();
    // Rows 2 and 0 are selected in that order; selectedStudyRows reports them in grid order as {0,
    // 2}.
    sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(window->selectedStudyRows(), QList<int>({0, 2}));

    // NoUpdate moves only the current index, not the selection. The study list's current row
    // follows it, so row 2, EXAM0, becomes the current study.
    sel->setCurrentIndex(m->index(2, 1), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(stack().studies().text(QStringLiteral("exam")), QStringLiteral("EXAM0"))
        << "moving the grid's cursor changes the current study at once";
    // The link also works the other way: moving the study list moves the grid's current row, and
    // the selection made above is kept.
    stack().studies().moveTo(1);
    EXPECT_EQ(grid->currentIndex().row(), 1) << "and the grid follows the study list";
    EXPECT_EQ(window->selectedStudyRows(), QList<int>({0, 2}));
}

// One privilege, and whether each role-gated control is expected to show for it.
struct RoleCase
{
    const char* privilege;
    bool setNegative;
    bool editReport;
    bool yourId;
};
// Lets gtest print a case as its quoted privilege rather than as raw bytes.
void PrintTo(const RoleCase& c, std::ostream* os)
{
    *os << '"' << c.privilege << '"';
}

class RoleRules : public ViewerWindow, public ::testing::WithParamInterface<RoleCase>
{
};

TEST_P(RoleRules, ActivationAppliesThemExactly)
{
    const RoleCase& c = GetParam();
    stack().session.privilege = QString::fromLatin1(c.privilege);
    // Creates an empty signature.jpg in the working directory; the activation must delete it.
    QFile signature(QDir::current().filePath(QStringLiteral("signature.jpg")));
    ASSERT_TRUE(signature.open(QIODevice::WriteOnly));
    signature.close();
    int activating = 0;
    // Counts the window's activating signal; one FormActivate must emit it exactly once.
    QObject::connect(window.get(), &TForm1::activating, [&] { ++activating; });

    window->FormActivate();

    EXPECT_EQ(activating, 1);
    EXPECT_FALSE(signature.exists()) << "the scratch signature is deleted on activation";
    // SetNegative and BTImpression show for both privileges. The ID caption and DocIDLabel show
    // only for Radiologist.
    EXPECT_EQ(shown("SetNegative"), c.setNegative);
    EXPECT_EQ(shown("BTImpression"), c.editReport);
    EXPECT_EQ(shown("YourIDCaption"), c.yourId);
    EXPECT_EQ(shown("DocIDLabel"), c.yourId);
}

// Matching is exact and case-sensitive. Lower-case 'radiologist', upper-case 'TRANSCRIPTIONIST'
// and the empty privilege show none of the controls.
INSTANTIATE_TEST_SUITE_P(Privileges, RoleRules,
                         ::testing::Values(RoleCase{"Radiologist", true, true, true},
                                           RoleCase{"Transcriptionist", true, true, false},
                                           RoleCase{"radiologist", false, false, false},
                                           RoleCase{"TRANSCRIPTIONIST", false, false, false},
                                           RoleCase{"", false, false, false}),
                         [](const ::testing::TestParamInfo<RoleCase>& info) {
                             // gtest needs a non-empty parameter name, so the empty privilege is
                             // named 'none'.
                             return info.param.privilege[0] ? std::string(info.param.privilege)
                                                            : std::string("none");
                         });

TEST_F(ViewerWindow, ActivationWithTheReloadFlagEmptiesTheViewerAndRereadsTheWorklistPatient)
{
    WebFiles pics(QStringLiteral("reload"));
    // PX has two images and PY one, so the strip's count shows which patient is loaded.
    addPatient(pics, QStringLiteral("PX"), 50, 2);
    addPatient(pics, QStringLiteral("PY"), 150, 1, QStringLiteral("SoundByRadiologistName = 'Dr Y'"));
    // Worklist rows with ids 2 and 1. Sorted by id descending, PX comes first, and first() makes
    // it the current row.
    list.append({2, QStringLiteral("PX"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.append({1, QStringLiteral("PY"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.sortByIdDescending();
    list.first();
    stack().openStudies(QStringLiteral("PX"));
    window->BTDisplayClick();
    ASSERT_EQ(window->thumbnailStrip()->count(), 2);

    // With the flag cleared, an activation leaves the loaded study alone.
    reading->ReloadOnActivate = false;
    window->FormActivate();
    EXPECT_EQ(window->thumbnailStrip()->count(), 2) << "without the flag an activation keeps the study";

    // The worklist's current row moves to PY before the flagged activation, which must reread that
    // row's patient and not PX.
    list.next();
    reading->ReloadOnActivate = true;
    window->FormActivate();
    // With the flag set, the activation empties the strip and the view, closes PatientInfoQ and
    // opens PY's studies without putting any of them on screen.
    EXPECT_EQ(window->thumbnailStrip()->count(), 0);
    EXPECT_FALSE(window->imageView()->hasImage());
    EXPECT_FALSE(stack().dm.PatientInfoQ.isOpen());
    EXPECT_EQ(stack().studies().text(QStringLiteral("patientid")), QStringLiteral("PY"));
    EXPECT_EQ(labelText("SoundBYLabel"), QString()) << "no study on screen, no study's label";
    EXPECT_TRUE(reading->ReloadOnActivate) << "only the report editor clears the flag";
}

TEST_F(ViewerWindow, ShowingAndLoadingAtOnceActivatesFirstAndTheLateActivationEventErasesNothing)
{
    WebFiles pics(QStringLiteral("handover"));
    addPatient(pics, QStringLiteral("PH"), 90, 2);
    list.append({1, QStringLiteral("PH"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.first();
    int activations = 0;
    QObject::connect(window.get(), &TForm1::activating, [&] { ++activations; });

    // What the worklist's hand-over does: flag, show, load.
    reading->ReloadOnActivate = true;
    window->show();
    window->BTDisplayClick();
    EXPECT_EQ(activations, 1) << "the activation steps ran before the load";
    EXPECT_EQ(window->thumbnailStrip()->count(), 2);
    waitFor([] { return false; }, 500); // the window system's activation arrives now
    // Still one activation and both cells: the late event from the window system is not handled a
    // second time.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(window->thumbnailStrip()->count(), 2);

    // The next hand-over finds the viewer still shown behind the worklist window.
    QWidget other;
    // Another top-level window takes the activation and then hides, so the viewer is shown but no
    // longer active.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &other; }, 2000));
    other.hide();
    // A load on the shown but inactive viewer counts as a new activation. It runs before the load,
    // and nothing is emptied after it.
    window->BTDisplayClick();
    EXPECT_EQ(activations, 2);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(window->thumbnailStrip()->count(), 2);

    // Coming back from another window of the program that stays open is an activation again.
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }, 2000));
    window->activateWindow();
    // Going back to the viewer from a window that stays open reaches it only through the window
    // system's activation, so the test waits up to 2 s for the third count.
    waitFor([&] { return activations == 3; }, 2000);
    EXPECT_EQ(activations, 3);
    EXPECT_EQ(window->thumbnailStrip()->count(), 0) << "with the flag still set the viewer is emptied";
    window->hide();
}

TEST_F(ViewerWindow, NavigationWalksTheWorklistsOwnOrderSkippingHiddenRowsAndStaysAtTheEnds)
{
    WebFiles pics(QStringLiteral("nav"));
    // The list's order is by id, descending; P3 is hidden by the default filter.
    const struct
    {
        const char* patient;
        int id;
        const char* sound;
        int level;
    } patients[] = {{"P3", 20, "Dictated", 120},
                    {"P1", 40, "no sound", 40},
                    {"P4", 10, "no sound", 160},
                    {"P2", 30, "no sound", 80}};
    for (const auto& p : patients) {
        addPatient(pics, QString::fromLatin1(p.patient), p.level);
        list.append(
            {p.id, QString::fromLatin1(p.patient), {}, {}, {}, {}, {}, QString::fromLatin1(p.sound), {}});
    }
    // P3's 'Dictated' sound status fails this condition, so the filtered list skips it.
    list.setFilter(QStringLiteral("soundstatus='no sound'"));
    list.setFiltered(true);
    list.sortByIdDescending();
    list.first();
    // Each step's own requests are counted here; what the prefetch saves has tests of its own.
    reading->prefetch().setEnabled(false);

    // Each step gives the button pressed and the patient and level expected after it. A backward
    // press on the first row stays on P1. Three forward presses stop at P4, the last one staying.
    // Two backward presses return to P2 and P1.
    const struct
    {
        bool next;
        const char* patient;
        int level;
    } steps[] = {{false, "P1", 40}, {true, "P2", 80},  {true, "P4", 160},
                 {true, "P4", 160}, {false, "P2", 80}, {false, "P1", 40}};
    for (const auto& s : steps) {
        // The log size before the press marks where this step's requests begin.
        const qint64 log = webLogSize();
        if (s.next)
            window->PrevBTClick(); // "Next Patient >>"
        else
            window->NextPatientBTClick(); // "<<Previous Patient"
        const QString step = QStringLiteral("%1 to %2").arg(s.next ? "next" : "previous", s.patient);
        ASSERT_NE(list.currentRow(), nullptr);
        EXPECT_EQ(list.currentRow()->patientid, QString::fromLatin1(s.patient)) << step.toStdString();
        EXPECT_EQ(stack().studies().text(QStringLiteral("patientid")), QString::fromLatin1(s.patient))
            << step.toStdString();
        EXPECT_EQ(reading->CurrentPatientId, QString::fromLatin1(s.patient)) << step.toStdString();
        EXPECT_EQ(window->thumbnailStrip()->count(), 1) << step.toStdString();
        EXPECT_TRUE(near(shownLevel(), s.level)) << step.toStdString() << " level " << shownLevel();
        // After every step, ReloadOnActivate is set.
        EXPECT_TRUE(reading->ReloadOnActivate);
        // Every step reloads, also where the row stays. The server logs a request after answering it.
        const QString part = pics.prefix() + QString::fromLatin1(s.patient);
        // The wait ends at two logged requests for the patient's files or after 3 s, and exactly
        // two must have come, even on a step that stays on its row.
        waitFor([&] { return webGetsSince(log, part).size() >= 2; }, 3000);
        EXPECT_EQ(webGetsSince(log, part).size(), 2) << step.toStdString();
    }

    int back = 0;
    QObject::connect(window.get(), &TForm1::backToWorklistRequested, [&] { ++back; });
    // Button1 asks to go back to the worklist by emitting backToWorklistRequested once per click.
    child<QPushButton>("Button1")->click();
    EXPECT_EQ(back, 1);
}

// Escape goes back to the worklist, but not while the user types in a text box.
TEST_F(ViewerWindow, EscapeLeavesTheViewerOnlyWhenNoTextBoxHasTheFocus)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int back = 0;
    QObject::connect(window.get(), &TForm1::backToWorklistRequested, [&] { ++back; });
    // The three text boxes keep Escape for themselves. The study grid is not a text box, so Escape
    // there asks for the worklist once.
    const struct
    {
        QWidget* focus;
        int back;
    } cases[] = {
        {child<QLineEdit>("RzDBEdit2"), 0},
        {child<QPlainTextEdit>("RzDBMemoStudy"), 0},
        {window->resultBox(), 0},
        {window->studyGrid(), 1},
    };
    for (const auto& c : cases) {
        back = 0;
        // The counter is reset for each case, so each focus target is judged on its own press.
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_Escape);
        EXPECT_EQ(back, c.back) << c.focus->objectName().toStdString();
    }
}

// The labels and the header show the session's study: a click on another grid row moves no label,
// and an emptied viewer shows none.
TEST_F(ViewerWindow, LabelsShowTheStudyOnScreenNotTheGridRow)
{
    WebFiles pics(QStringLiteral("labels"));
    // Two image rows of patient PL, each with its own exam, sound name and unique number. Both use
    // level 60, because only the labels are compared.
    for (const auto& [id, exam, voice, number] :
         {std::tuple{1, "CHEST", "Dr Voice A", "501"}, std::tuple{2, "HAND", "Dr Voice B", "502"}}) {
        const QString file = pics.prefix() + QStringLiteral("lab%1.dcm").arg(id);
        pics.putImage(file, 60);
        stack().addImageRow(
            id, file, QStringLiteral("PL"), QStringLiteral("08/08/2024"), QString::fromLatin1(exam),
            QStringLiteral("SoundByRadiologistName = %1, uniquenumber = %2")
                .arg(sqlText(QString::fromLatin1(voice)), sqlText(QString::fromLatin1(number))));
    }
    stack().openStudies(QStringLiteral("PL"));
    window->studyGrid()->selectRow(0);
    window->BTDisplayClick();
    // The labels as the load left them: the study number and the sound line.
    const QStringList shown{labelText("StudyIDText"), labelText("SoundBYLabel")};
    ASSERT_FALSE(shown[0].isEmpty());

    // Selecting grid row 1 moves the study list's current row, as uniquenumber shows, but the
    // labels keep the loaded study's values.
    window->studyGrid()->selectRow(1);
    ASSERT_NE(stack().studies().text(QStringLiteral("uniquenumber")), shown[0]);
    EXPECT_EQ(QStringList({labelText("StudyIDText"), labelText("SoundBYLabel")}), shown);

    // After EraseAll, every data label and the header field read empty.
    window->EraseAll();
    for (const char* name : {"StudyIDText", "SoundBYLabel", "DocFacility"})
        EXPECT_EQ(labelText(name), QString()) << name;
    EXPECT_EQ(child<QLineEdit>("RzDBEdit2")->text(), QString()) << "no header without a study";
}

// A screen reader hears what the data labels show, and a caption names its field.
TEST_F(ViewerWindow, DataLabelsAreHeardWithTheirValues)
{
    WebFiles pics(QStringLiteral("heard"));
    addPatient(pics, QStringLiteral("PH"), 60, 1, QStringLiteral("SoundByRadiologistName = 'Dr Sound'"));
    stack().db.exec(QStringLiteral("insert into docinfo (docname, title) values ('Dr Who', 'Clinic H');"));
    stack().openStudies(QStringLiteral("PH"));
    window->BTDisplayClick();

    // Joins a widget's accessible name and value with '|', so an expected text may appear in
    // either part. A widget with no accessible interface gives an empty string.
    auto heard = [this](const char* name) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child<QWidget>(name));
        return a ? a->text(QAccessible::Name) + QLatin1Char('|') + a->text(QAccessible::Value) : QString();
    };
    const QString number = labelText("StudyIDText");
    ASSERT_FALSE(number.isEmpty());
    // The text each data label must carry, found in its accessible name or value.
    const std::pair<const char*, QString> cases[] = {
        {"DocFacility", QStringLiteral("Doc facility: Clinic H")},
        {"SoundBYLabel", QStringLiteral("Sound recorded by Dr Sound")},
        {"DocIDLabel", QStringLiteral("17")},
        {"StudyIDText", number},
        {"DBText1", QStringLiteral("NEW")},
        {"RzDBEdit2", QStringLiteral("DOE^JANE")},
    };
    for (const auto& [name, value] : cases)
        EXPECT_TRUE(heard(name).contains(value)) << name << ": " << heard(name).toStdString();

    // Each caption must have a buddy: the widget whose field it names.
    for (const char* caption : {"YourIDCaption", "StudyIDCaption", "DBText1Label", "RzDBEdit2Label"}) {
        const QLabel* label = child<QLabel>(caption);
        EXPECT_NE(label->buddy(), nullptr) << caption;
    }
}

// What a screen reader gets from the viewer with a study on screen: every caption and every
// changing label, and no two controls alike. The status line announces what the user waits on.
TEST_F(ViewerWindow, TheViewerIsHeardAsItIsShown)
{
    WebFiles pics(QStringLiteral("walk"));
    addPatient(pics, QStringLiteral("PW"), 60, 3, QStringLiteral("SoundByRadiologistName = 'Dr Sound'"));
    stack().db.exec(QStringLiteral("insert into docinfo (docname, title) values ('Dr Who', 'Clinic W');"));
    // The last cell comes late, so the strip is seen loading whatever the machine's speed.
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/_") + pics.prefix() + QStringLiteral("PW_0.jpg"),
                            QStringLiteral("slow"), 600));
    stack().openStudies(QStringLiteral("PW"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // HeardChanges records accessibility events from here on, so it captures every announcement
    // the load makes.
    HeardChanges changes;
    window->BTDisplayClick();
    ASSERT_EQ(window->thumbnailStrip()->count(), 3);

    // grab renders the whole window before its accessible tree is walked.
    window->grab();
    EXPECT_TRUE(heardWell(window.get()));
    const QStringList status = changes.announced(child<QLabel>("StatusLine"), QAccessible::NameChanged);
    ASSERT_FALSE(status.isEmpty()) << "the status line announced nothing";
    EXPECT_TRUE(status.filter(QStringLiteral("Loading image")).size() >= 1)
        << status.join('\n').toStdString();
    // The last announcement must be the load's summary line.
    EXPECT_TRUE(status.last().contains(QStringLiteral("Last study: first image after")))
        << status.join('\n').toStdString();
}

// The status line gives a time only for a first picture that came; otherwise it says that none
// could be had, and why.
TEST_F(ViewerWindow, TheStatusLineSaysWhyTheFirstPictureNeverCame)
{
    // A port that was listened on and then closed: a connection there finds no server, which gives
    // the 'unreachable' case.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1/xray/").arg(closed.serverPort()));
    closed.close();
    const QUrl base = stack().ctx.web.base();

    struct Case
    {
        const char* name;
        std::function<void(const QString&)> arrange; // with the full-size picture's J name
        QString expected;
    };
    // Each case spoils one part of the way to the study's picture: the web base, the picture file,
    // or what the server sends for it. 'came' spoils nothing and must report a time.
    const Case cases[] = {
        {"unreachable", [&](const QString&) { stack().ctx.web.setBase(unreachable); },
         QStringLiteral("Last study: no image could be fetched (the web server could not be reached: ")},
        {"missing", [](const QString& jpeg) { QFile::remove(webRoot() + QStringLiteral("/dicom/") + jpeg); },
         QStringLiteral("Last study: no image could be fetched (the web server answered 404)")},
        {"no picture",
         [](const QString& jpeg) {
             ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/") + jpeg, QStringLiteral("notjpeg")));
         },
         QStringLiteral("Last study: no image could be fetched (the image could not be decoded)")},
        {"came", [](const QString&) {}, QStringLiteral("Last study: first image after ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset between cases leaves each case's patient as the only one. Patient id and file
        // prefix come from the first four letters of the case name; 'missing' gives patient
        // PSMISS.
        stack().reset();
        WebFiles pics(QStringLiteral("st") + QLatin1String(c.name).left(4));
        const QString patient = QStringLiteral("PS") + QString::fromLatin1(c.name).left(4).toUpper();
        addPatient(pics, patient, 70, 1);
        c.arrange(pics.prefix() + patient + QStringLiteral("_0.jpg"));
        stack().openStudies(patient);
        window->BTDisplayClick();
        // Polls the status line every 10 ms, for up to 5 s, until it reports the last study's
        // outcome.
        for (int waited = 0; waited < 5000 && !labelText("StatusLine").contains(QStringLiteral("Last study"));
             waited += 10)
            QTest::qWait(10);
        // The base and the faults are put back before any expectation, so a failing case does not
        // spoil the next one.
        stack().ctx.web.setBase(base);
        resetWebFaults();
        const QString line = labelText("StatusLine");
        EXPECT_TRUE(line.startsWith(c.expected)) << line.toStdString();
        if (QLatin1String(c.name) != QLatin1String("came")) {
            // A failed case must give no time at all, not only the reason.
            EXPECT_FALSE(line.contains(QStringLiteral("first image after"))) << line.toStdString();
        }
    }
}

// The next patient is "ready" only when its picture came.
TEST_F(ViewerWindow, TheStatusLineCallsTheNextPatientReadyOnlyWithItsPicture)
{
    WebFiles pics(QStringLiteral("nextst"));
    // Runs twice with different patients: once with the next patient's picture present, once with
    // its jpg removed from the web root.
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "there");
        const QString first = missing ? QStringLiteral("PNM1") : QStringLiteral("PNT1");
        const QString next = missing ? QStringLiteral("PNM2") : QStringLiteral("PNT2");
        addPatient(pics, first, 40, 1);
        addPatient(pics, next, 80, 1);
        if (missing)
            QFile::remove(webRoot() + QStringLiteral("/dicom/") + pics.prefix() + next +
                          QStringLiteral("_0.jpg"));
        // The worklist is rebuilt each round, so first is the current row and next is the row the
        // prefetch takes ahead.
        list.clearRows();
        list.append({2, first, {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.append({1, next, {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.first();
        stack().openStudies(first);
        window->BTDisplayClick();
        ASSERT_TRUE(
            waitFor([&] { return labelText("StatusLine").contains(QStringLiteral("Next patient")); }));
        // The prefetch has taken the worklist's next row, whether its picture came or not.
        EXPECT_EQ(window->session().prefetch().aheadPatient(), next);
        const QString line = labelText("StatusLine");
        EXPECT_TRUE(line.endsWith(missing ? QStringLiteral("Next patient: no image could be fetched")
                                          : QStringLiteral("Next patient ready")))
            << line.toStdString();
    }
}

// The reconnect blocks the window until the server answers; the status line says so on screen
// before it starts and stops saying so once the connection is back.
TEST_F(ViewerWindow, TheStatusLineShowsTheReconnectWhileItBlocks)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QLabel* line = child<QLabel>("StatusLine");
    // Records the label's text at each paint, so the test sees what was on screen during the
    // blocking reconnect and not only the text at the end.
    struct PaintedTexts : QObject
    {
        QStringList texts;
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                texts << static_cast<QLabel*>(watched)->text();
            return false;
        }
    } painted;
    line->installEventFilter(&painted);
    // The connection the probe query below runs on; it must be up before its sessions are killed.
    Connection& db = stack().dm.MySQLServer1;
    ASSERT_TRUE(db.connected());
    int reconnects = 0;
    QObject::connect(&db, &Connection::reconnected, [&] { ++reconnects; });

    // The server ends the session; the next statement finds out and the link is made anew.
    QString ids;
    // As root, lists the server sessions of user talma on the test database, one id per line, and
    // kills each one, so the next statement meets a dead link.
    ASSERT_TRUE(rootSql(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'talma' "
                                       "AND DB = '%1';")
                            .arg(stack().db.name()),
                        {}, &ids));
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rootSql(QStringLiteral("KILL CONNECTION %1;").arg(id.trimmed()));
    // The probe's statement meets the dead link, and the connection reconnects once. While it
    // blocks, the status line must have been painted with the reconnect text.
    Query probe(stack().dm.MySQLServer1, QStringLiteral("probe"));
    Statement{QStringLiteral("select 1")}.openIn(probe);
    // The filter is removed here because 'painted' is local to the test, while the label lives on
    // with the window.
    line->removeEventFilter(&painted);

    ASSERT_EQ(reconnects, 1) << probe.lastError().toStdString();
    EXPECT_TRUE(painted.texts.contains(QStringLiteral("Reconnecting to the database...")))
        << painted.texts.join('|').toStdString();
    // Once the connection is back, the status line no longer mentions the reconnect.
    EXPECT_FALSE(line->text().contains(QStringLiteral("Reconnecting"))) << line->text().toStdString();
}

TEST_F(ViewerWindow, ReportBoxesShowStoredWordsInAnyScriptWhateverCharsetTheirHtmlDeclares)
{
    // Words in three scripts are stored inside HTML whose meta tag declares iso-8859-1, a charset
    // that cannot hold them. The boxes must still show the stored characters.
    const QString greek =
        QStringLiteral("\u0391\u03ba\u03c4\u03b9\u03bd\u03bf\u03b3\u03c1\u03b1\u03c6\u03af\u03b1");
    const QString polish = QStringLiteral("Zdj\u0119cie p\u0142uc \u017c\u00f3\u0142\u0107");
    const QString vietnamese = QStringLiteral("Ch\u1ee5p ph\u1ed5i b\u00ecnh th\u01b0\u1eddng");
    const QString declared =
        QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                       "charset=iso-8859-1\"></head><body><p>%1</p></body></html>");
    WebFiles pics(QStringLiteral("scripts"));
    // impression gets the first two scripts joined by a space, resultat gets the third, and the
    // patient name gets the first without markup.
    addPatient(pics, QStringLiteral("PS"), 70, 1,
               QStringLiteral("impression = %1, resultat = %2, patientname = %3")
                   .arg(sqlText(declared.arg(greek + QLatin1Char(' ') + polish)),
                        sqlText(declared.arg(vietnamese)), sqlText(greek)));
    stack().openStudies(QStringLiteral("PS"));
    window->BTDisplayClick();

    EXPECT_EQ(window->impressionBox()->plainText(), greek + QLatin1Char(' ') + polish);
    EXPECT_EQ(window->resultBox()->plainText(), vietnamese);
    EXPECT_EQ(window->patientFieldText(), greek);
}

TEST_F(ViewerWindow, NextPatientsPicturesComeFromThePrefetchOnlyWhileNothingChanged)
{
    WebFiles pics(QStringLiteral("ahead"));
    // P1 has two images at levels 40 and 41. P2 has three at 80, 81 and 82, so P2_2 is its newest
    // row and its first picture.
    addPatient(pics, QStringLiteral("P1"), 40, 2);
    addPatient(pics, QStringLiteral("P2"), 80, 3);
    const QString p2 = pics.prefix() + QStringLiteral("P2_");

    enum class Change { Nothing, NewestImage, Filter, Order };
    // Each case gives a change made after the prefetch has finished, the level expected on screen
    // after the press, and whether the press must fetch P2's newest picture again.
    const struct
    {
        const char* what;
        Change change;
        int level;    // of the picture that must be on screen after the press
        bool fetched; // whether the press fetches P2's newest picture from the web server
    } cases[] = {
        {"nothing changed", Change::Nothing, 80, false},
        {"another filter", Change::Filter, 80, true},
        {"another order", Change::Order, 80, true},
        {"a newer image row of the same study (last: the row stays)", Change::NewestImage, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same two-row worklist and waits until the prefetch has all of
        // P2 ahead.
        list.clearRows();
        list.append({2, QStringLiteral("P1"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.append({1, QStringLiteral("P2"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.first();
        stack().openStudies(QStringLiteral("P1"));
        window->BTDisplayClick();
        ASSERT_TRUE(waitFor([&] { return reading->prefetch().aheadComplete(); }));
        EXPECT_EQ(reading->prefetch().aheadPatient(), QStringLiteral("P2"));

        // The file P2's first picture comes from. A new image row replaces it with a higher id and
        // level 200, so that case expects four cells.
        QString newest = QStringLiteral("P2_2");
        switch (c.change) {
        case Change::Nothing:
            break;
        case Change::NewestImage: {
            newest = QStringLiteral("P2_new%1").arg(nextId);
            const QString file = pics.prefix() + newest + QStringLiteral(".dcm");
            pics.putImage(file, 200);
            stack().addImageRow(nextId++, file, QStringLiteral("P2"), QStringLiteral("08/08/2024"),
                                QStringLiteral("PELVIS"));
            break;
        }
        case Change::Filter:
            // A filter that still keeps both rows counts as a change: the prefetched P2 is not
            // used, and its newest picture is fetched again.
            list.setFilter(QStringLiteral("soundstatus='no sound'"));
            list.setFiltered(true);
            break;
        case Change::Order:
            list.sortByIdDescending(); // the same order as before, still a new one
            break;
        }
        // Marks the log before the press, so only requests made by the press and after it are
        // counted.
        const qint64 log = webLogSize();
        window->PrevBTClick(); // "Next Patient >>"
        ASSERT_EQ(reading->CurrentPatientId, QStringLiteral("P2"));
        EXPECT_TRUE(near(shownLevel(), c.level)) << "level " << shownLevel();
        EXPECT_EQ(window->thumbnailStrip()->count(), c.change == Change::NewestImage ? 4 : 3);
        const QString newestPath =
            QStringLiteral("/xray/dicom/") + pics.prefix() + newest + QStringLiteral(".jpg");
        // The server logs a request after answering it.
        if (c.fetched)
            waitFor([&] { return webGetsSince(log, p2).contains(newestPath); }, 3000);
        const QStringList gets = webGetsSince(log, p2);
        const bool newestFetched = gets.contains(newestPath);
        EXPECT_EQ(newestFetched, c.fetched) << gets.join(QLatin1Char(' ')).toStdString();
        // With nothing changed, the press makes no request for P2 at all.
        if (c.change == Change::Nothing) {
            EXPECT_TRUE(gets.isEmpty()) << gets.join(QLatin1Char(' ')).toStdString();
            // The picture fetched ahead came inside the load: it is still the loaded study's,
            // so Print takes it.
            ASSERT_TRUE(reading->loaded());
            EXPECT_TRUE(reading->picture().source().study.sameStudy(reading->loaded()->key));
        }
    }
}

TEST_F(ViewerWindow, APatientHiddenByTheFilterIsNeverPrefetchedAndTheSwitchTurnsThePrefetchOff)
{
    WebFiles pics(QStringLiteral("hidden"));
    addPatient(pics, QStringLiteral("P1"), 40);
    addPatient(pics, QStringLiteral("P3"), 120);
    addPatient(pics, QStringLiteral("P2"), 80);
    // Ids 3, 2 and 1 give P1, P3, P2 in list order. P3's Dictated status hides it, so the next
    // shown patient after P1 is P2.
    list.append({3, QStringLiteral("P1"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.append({2, QStringLiteral("P3"), {}, {}, {}, {}, {}, QStringLiteral("Dictated"), {}});
    list.append({1, QStringLiteral("P2"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.setFilter(QStringLiteral("soundstatus='no sound'"));
    list.setFiltered(true);
    list.first();

    const qint64 log = webLogSize();
    stack().openStudies(QStringLiteral("P1"));
    window->BTDisplayClick();
    ASSERT_TRUE(waitFor([&] { return reading->prefetch().aheadComplete(); }));
    EXPECT_EQ(reading->prefetch().aheadPatient(), QStringLiteral("P2"));
    // No request ever named P3's files.
    EXPECT_TRUE(webGetsSince(log, pics.prefix() + QStringLiteral("P3")).isEmpty());

    // Switched off: nothing runs ahead, and the press fetches what it shows.
    reading->prefetch().setEnabled(false);
    list.first();
    stack().openStudies(QStringLiteral("P1"));
    // The prefetch is off before this load, so after 300 ms nothing is ahead. The press then makes
    // P2's two requests itself.
    window->BTDisplayClick();
    QTest::qWait(300);
    EXPECT_TRUE(reading->prefetch().aheadPatient().isEmpty());
    const qint64 press = webLogSize();
    window->PrevBTClick();
    EXPECT_EQ(webGetsSince(press, pics.prefix() + QStringLiteral("P2")).size(), 2);
    EXPECT_TRUE(near(shownLevel(), 80));
}

TEST_F(ViewerWindow, ReportBoxesFollowTheImageRecordAndTheImageList)
{
    WebFiles pics(QStringLiteral("report"));
    // Both rows of PR carry the same impression and resultat HTML.
    addPatient(
        pics, QStringLiteral("PR"), 70, 2,
        QStringLiteral("impression = '<p>Normal <b>chest</b></p>', resultat = '<p>No acute findings.</p>'"));
    stack().openStudies(QStringLiteral("PR"));
    window->BTDisplayClick();

    EXPECT_EQ(window->impressionBox()->plainText(), QStringLiteral("Normal chest"));
    EXPECT_EQ(window->resultBox()->plainText(), QStringLiteral("No acute findings."));
    EXPECT_EQ(window->resultBox()->resizing(), 180);
    // The bold tag shows up in the box's HTML as weight 700, so the box holds rich text, not a
    // plain copy.
    EXPECT_TRUE(window->impressionBox()->html().contains(QLatin1String("font-weight:700")));

    // Text typed into the box is never saved. Moving the image list reloads the box from the
    // record and drops it.
    window->resultBox()->setPlainText(QStringLiteral("typed, never saved"));
    stack().dm.ImagesListQ.moveTo(0);
    EXPECT_EQ(window->resultBox()->plainText(), QStringLiteral("No acute findings."))
        << "a move of the image list refreshes";

    // Closing PatientInfoQ empties both boxes, because they follow that query.
    stack().dm.PatientInfoQ.close();
    EXPECT_TRUE(window->impressionBox()->plainText().isEmpty());
    EXPECT_TRUE(window->resultBox()->plainText().isEmpty());
}

TEST_F(ViewerWindow, SelectingACellShowsItsImageKeepingTheNamesOwnUnderscores)
{
    WebFiles pics(QStringLiteral("select"));
    const QString p = pics.prefix();
    // File names with underscores of their own. The strip's caption is '_', the prefix and the
    // name with extension xyz, and selecting the cell must map back to the whole .dcm name.
    pics.putImage(p + QStringLiteral("x_1_a.dcm"), 30);
    pics.putImage(p + QStringLiteral("y_2_b.dcm"), 200);
    // Row 2 is newer, so y_2_b is cell 0, and x_1_a, with reason 'fall', is cell 1.
    stack().addImageRow(2, p + QStringLiteral("y_2_b.dcm"), QStringLiteral("PS"),
                        QStringLiteral("09/09/2024"), QStringLiteral("FOOT"),
                        QStringLiteral("examreason = 'pain'"));
    stack().addImageRow(1, p + QStringLiteral("x_1_a.dcm"), QStringLiteral("PS"),
                        QStringLiteral("09/09/2024"), QStringLiteral("FOOT"),
                        QStringLiteral("examreason = 'fall'"));
    stack().openStudies(QStringLiteral("PS"));
    window->BTDisplayClick();
    ASSERT_EQ(window->thumbnailStrip()->caption(1), "_" + p + "x_1_a.xyz");

    const qint64 log = webLogSize();
    // Selecting cell 1 moves PatientInfoQ to its row; the wait ends once its examreason reads
    // 'fall'.
    window->ImageEnMView1ImageSelect(1);
    ASSERT_TRUE(waitFor([] {
        return ViewerStack::get().dm.PatientInfoQ.text(QStringLiteral("examreason")) == QLatin1String("fall");
    }));
    EXPECT_TRUE(near(shownLevel(), 30)) << shownLevel();
    waitFor([&] { return !webGetsSince(log, p).isEmpty(); }, 3000);
    // Exactly one request, for x_1_a's jpg with the underscores kept.
    EXPECT_EQ(webGetsSince(log, p), QStringList({"/xray/dicom/" + p + "x_1_a.jpg"}));
    EXPECT_EQ(stack().dm.PatientInfoQ.text(QStringLiteral("filename")), p + QStringLiteral("x_1_a.dcm"));
    EXPECT_EQ(reading->ImageRowFile, p + QStringLiteral("x_1_a.dcm"))
        << "the image list's current row: its last after a load";
    EXPECT_EQ(child<QPlainTextEdit>("RzDBMemo1")->toPlainText(), QStringLiteral("fall"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// "Undo" acts on the picture on screen only: a rotation of one picture is never undone onto
// another cell, another study or another patient.
TEST_F(ViewerWindow, UndoNeverBringsBackThePictureOfAnotherCellStudyOrPatient)
{
    WebFiles pics(QStringLiteral("undo"));
    // PU1's newer study has two images at 40 and 41, and PU2 has one at 200. The older KNEE study
    // of PU1, at level 120, is dated earlier, so it is study row 1.
    addPatient(pics, QStringLiteral("PU1"), 40, 2);
    addPatient(pics, QStringLiteral("PU2"), 200);
    // A second, older study of PU1.
    const QString older = pics.prefix() + QStringLiteral("PU1_old.dcm");
    pics.putImage(older, 120);
    stack().addImageRow(nextId++, older, QStringLiteral("PU1"), QStringLiteral("01/02/2020"),
                        QStringLiteral("KNEE"), QStringLiteral("dates = '2020-01-02'"));
    // With the prefetch off, the patient move fetches PU2's picture through the normal load.
    window->session().prefetch().setEnabled(false);

    enum class Move { Cell, Study, Patient, Erase };
    const struct
    {
        const char* what;
        Move move;
    } cases[] = {{"another cell", Move::Cell},
                 {"another study", Move::Study},
                 {"another patient", Move::Patient},
                 {"the viewer emptied", Move::Erase}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.clearRows();
        list.append({2, QStringLiteral("PU1"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.append({1, QStringLiteral("PU2"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
        list.first();
        stack().openStudies(QStringLiteral("PU1"));
        window->BTDisplayClick();
        ASSERT_EQ(window->thumbnailStrip()->count(), 2);
        const QImage loaded = window->imageView()->image();
        // BTRotation2 turns the picture: the view's image changes, and the session keeps an undo
        // copy.
        window->imageTools()->BTRotation2->click();
        ASSERT_NE(window->imageView()->image(), loaded) << "the rotation to undo";
        ASSERT_TRUE(window->session().picture().canUndo()) << "the session holds the copy";

        switch (c.move) {
        case Move::Cell:
            window->ImageEnMView1ImageSelect(1);
            // The older row, not turned (the turned picture is 50 x 40).
            ASSERT_TRUE(waitFor([&] {
                // The wait ends when the unturned 40 by 50 size and level 40 are both on screen.
                return window->imageView()->image().size() == QSize(40, 50) && near(shownLevel(), 40);
            })) << shownLevel();
            break;
        case Move::Study:
            stack().studies().moveTo(1);
            ASSERT_EQ(stack().studies().text(QStringLiteral("exam")), QStringLiteral("KNEE"));
            window->BTDisplayClick();
            ASSERT_TRUE(near(shownLevel(), 120)) << shownLevel();
            break;
        case Move::Patient:
            window->PrevBTClick(); // "Next Patient >>"
            ASSERT_EQ(window->session().CurrentPatientId, QStringLiteral("PU2"));
            ASSERT_TRUE(near(shownLevel(), 200)) << shownLevel();
            break;
        case Move::Erase:
            window->EraseAll();
            ASSERT_TRUE(window->imageView()->image().isNull());
            break;
        }
        // The move must have dropped the session's copy, so Undo leaves exactly what the move put
        // on screen.
        const QImage shown = window->imageView()->image();
        EXPECT_FALSE(window->session().picture().canUndo());
        window->imageTools()->Button4->click(); // "Undo"
        EXPECT_EQ(window->imageView()->image(), shown) << "level " << shownLevel();
    }
}

// The view draws the session's picture on screen: what the session holds after a change is what
// the view shows, and the tools' steps land in the session with their undo copy.
TEST_F(ViewerWindow, TheViewShowsTheSessionsPictureOnScreen)
{
    WebFiles pics(QStringLiteral("doc"));
    addPatient(pics, QStringLiteral("PD1"), 60);
    window->session().prefetch().setEnabled(false);
    list.clearRows();
    list.append({1, QStringLiteral("PD1"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.first();
    stack().openStudies(QStringLiteral("PD1"));
    window->BTDisplayClick();
    // A reference to the session's picture, which the view draws; a change made through it must
    // show in the view at once.
    viewer::ScreenPicture& picture = window->session().picture();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(window->imageView()->image(), picture.image());

    window->imageTools()->BTRotation2->click();
    EXPECT_EQ(window->imageView()->image(), picture.image()) << "the turned picture is the session's";
    // After a quarter turn, the picture's size is the undo copy's size transposed, and the tools'
    // history holds two views.
    EXPECT_EQ(picture.image().size(), picture.undoCopy().size().transposed());
    EXPECT_EQ(window->imageTools()->history().size(), 2);

    const QImage other = grayPicture(30, 20, 77);
    // restore puts in another picture but keeps the undo copy; Undo then brings back the copy's
    // size.
    picture.restore(other);
    EXPECT_EQ(window->imageView()->image(), other);
    EXPECT_TRUE(picture.canUndo()) << "a restore keeps the copy";
    window->imageTools()->Button4->click(); // "Undo"
    EXPECT_EQ(window->imageView()->image().size(), QSize(picture.undoCopy().size()));
    EXPECT_EQ(window->imageView()->image(), picture.image());

    // show puts in a new picture: the processor then has nothing to undo, and the history starts
    // again at one view.
    picture.show(other);
    EXPECT_EQ(window->imageView()->image(), other);
    EXPECT_FALSE(window->imageTools()->processor()->canUndo());
    EXPECT_EQ(window->imageTools()->history().size(), 1) << "the new picture's first view";
    window->EraseAll();
    EXPECT_TRUE(window->imageView()->image().isNull());
}

// One fullpath value, and the outcome of pressing the impression button on its study.
struct EditCase
{
    const char* fullpath;
    const char* group; // MacroGroupID afterwards
    const char* error; // nullptr: the editor is asked for
};
// Lets gtest print a case by its fullpath value.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << "fullpath '" << c.fullpath << "'";
}

class EditReport : public ViewerWindow, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(EditReport, PreparesTheMacroListAndHeaderOrShowsTheConversionError)
{
    const EditCase& c = GetParam();
    // One row of patient PE whose fullpath column holds the case's value, quoted by sqlText.
    stack().addImageRow(1, QStringLiteral("e1.dcm"), QStringLiteral("PE"), QStringLiteral("10/10/2024"),
                        QStringLiteral("SKULL"),
                        QStringLiteral("fullpath = %1").arg(sqlText(QString::fromLatin1(c.fullpath))));
    stack().openStudies(QStringLiteral("PE"));
    window->BTDisplayClick();
    ASSERT_EQ(reading->ImageRowFile, QStringLiteral("e1.dcm"));
    // ScriptedDialogs records the dialogs shown from here on, so the test can read an error's
    // text.
    ui::ScriptedDialogs dialogs;
    int requested = 0;
    QObject::connect(window.get(), &TForm1::editReportRequested, [&] { ++requested; });

    window->BTImpressionClick();

    ASSERT_TRUE(reading->loaded());
    EXPECT_EQ(reading->loaded()->macroGroupId, QString::fromLatin1(c.group));
    // A fullpath that is not an integer stays as the group id, is reported as exactly one error,
    // and the editor is not requested.
    if (c.error) {
        EXPECT_EQ(requested, 0);
        EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Error), QStringList({QString::fromLatin1(c.error)}));
        return;
    }
    EXPECT_EQ(requested, 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // On success, Macroquery is bound with the group id as :1 (12, or -1 for an empty fullpath)
    // and the session id 17 as :2, and is open; EditExamQ holds the study's exam.
    EXPECT_EQ(stack().dm.Macroquery.boundValue(QStringLiteral(":1")),
              QVariant(qint64(QString::fromLatin1(c.group).toLongLong())));
    EXPECT_EQ(stack().dm.Macroquery.boundValue(QStringLiteral(":2")), QVariant(qint64(17)));
    EXPECT_TRUE(stack().dm.Macroquery.isOpen());
    EXPECT_EQ(stack().dm.EditExamQ.text(QStringLiteral("exam")), QStringLiteral("SKULL"));
}

// An empty fullpath gives group -1, and 'abc' gives the conversion error text.
INSTANTIATE_TEST_SUITE_P(Groups, EditReport,
                         ::testing::Values(EditCase{"12", "12", nullptr}, EditCase{"", "-1", nullptr},
                                           EditCase{"abc", "abc", "'abc' is not a valid integer value"}));

TEST_F(ViewerWindow, SoundByLineNamesNobodyWhenTheColumnIsEmptyOrNull)
{
    // The column is made nullable, so the NULL case can be stored.
    stack().db.exec(QStringLiteral("alter table worklist modify SoundByRadiologistName varchar(128) null;"));
    // The value is spliced into SQL as written, so NULL goes in unquoted. Both an empty string and
    // NULL give the bare prefix with no name.
    const struct
    {
        const char* patient;
        const char* value; // SQL
        const char* line;
    } cases[] = {{"S1", "'Dr Sound'", "Sound recorded by Dr Sound"},
                 {"S2", "''", "Sound recorded by "},
                 {"S3", "NULL", "Sound recorded by "}};
    for (const auto& c : cases) {
        stack().addImageRow(nextId++, QStringLiteral("s.dcm"), QString::fromLatin1(c.patient),
                            QStringLiteral("01/01/2024"), QStringLiteral("ELBOW"),
                            QStringLiteral("SoundByRadiologistName = %1").arg(QString::fromLatin1(c.value)));
        stack().openStudies(QString::fromLatin1(c.patient));
        window->BTDisplayClick();
        EXPECT_EQ(labelText("SoundBYLabel"), QString::fromLatin1(c.line)) << c.patient;
    }
}

TEST_F(ViewerWindow, ClosingAsksAndOnlyYesEndsTheProgram)
{
    ui::ScriptedDialogs dialogs;
    int confirmed = 0;
    QObject::connect(window.get(), &TForm1::closeConfirmed, [&] { ++confirmed; });
    // Two close events, the first declined and the second confirmed. Neither is accepted, and only
    // the confirmed one emits closeConfirmed.
    for (bool yes : {false, true}) {
        dialogs.nextConfirm(yes);
        QCloseEvent e;
        QApplication::sendEvent(window.get(), &e);
        EXPECT_FALSE(e.isAccepted()) << "the window stays until the application ends";
    }
    EXPECT_EQ(confirmed, 1);
    // Both close events asked the same question.
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Confirm),
              QStringList({"Do you want to close the program ?", "Do you want to close the program ?"}));
}

} // namespace

// ------------------------------------------------------------------------------------- keys

// Every key of the table, pressed in each of the viewer's text boxes, is the box's: no action
// of the viewer fires. Outside a text box the same keys act.
TEST_F(ViewerWindow, NoViewerKeyFiresWhileATextBoxHasTheFocus)
{
    ui::ScriptedDialogs dialogs;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int fired = 0;
    // Every action that has a shortcut adds to fired, so any viewer key that fires is seen.
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->shortcuts().isEmpty())
            QObject::connect(a, &QAction::triggered, [&fired] { ++fired; });
    QWidget* const boxes[] = {child<QLineEdit>("RzDBEdit2"), child<QPlainTextEdit>("RzDBMemoStudy"),
                              window->resultBox()};
    for (QWidget* box : boxes) {
        // Every key of every table action, as the window's key map binds it, is pressed in each
        // box.
        for (const viewer::KeyEntry& e : viewer::keyTable()) {
            for (const QKeySequence& k : window->keys().keys().keys(e.action)) {
                box->setFocus();
                fired = 0;
                // Only the first chord of each sequence is sent, with its modifiers.
                QTest::keyClick(box, k[0].key(), k[0].keyboardModifiers());
                EXPECT_EQ(fired, 0) << box->objectName().toStdString() << ": " << e.settingName << " "
                                    << k.toString().toStdString();
            }
        }
    }
    // Outside a text box the key acts: the overview opens from the study grid.
    window->studyGrid()->setFocus();
    fired = 0;
    // F1 on the grid opens the key overview, which fires exactly one action.
    QTest::keyClick(window->studyGrid(), Qt::Key_F1);
    EXPECT_EQ(fired, 1);
    ASSERT_NE(window->keys().overview(), nullptr);
    EXPECT_TRUE(window->keys().overview()->isVisible());
    window->keys().overview()->close();
}

// Up, Down, Home and End walk the strip; each picked cell's image comes on screen. The overview
// lists every row of the table with the keys in force.
TEST_F(ViewerWindow, KeysWalkTheStripAndTheOverviewListsThem)
{
    WebFiles pics(QStringLiteral("keys"));
    // Three images at 60, 61 and 62; the newest, at 62, is cell 0.
    addPatient(pics, QStringLiteral("PK"), 60, 3);
    stack().openStudies(QStringLiteral("PK"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->BTDisplayClick();
    ASSERT_EQ(window->thumbnailStrip()->count(), 3);
    window->imageView()->setFocus();
    const struct
    {
        Qt::Key key;
        int cell;
        int level; // the newest row (level 62) is the first cell
    } steps[] = {{Qt::Key_Down, 1, 61}, {Qt::Key_Down, 2, 60}, {Qt::Key_Down, 2, 60},
                 {Qt::Key_Home, 0, 62}, {Qt::Key_End, 2, 60},  {Qt::Key_Up, 1, 61}};
    for (const auto& s : steps) {
        QTest::keyClick(window->imageView(), s.key);
        EXPECT_EQ(window->thumbnailStrip()->selectedIndex(), s.cell);
        // Waits up to 10 s, because the chosen cell's picture loads asynchronously.
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(shownLevel(), s.level); }, 10000))
            << "cell " << s.cell << ": " << shownLevel();
    }

    viewer::KeyOverview* overview = window->keys().overview();
    int rows = 0;
    QStringList lines;
    // Rows with an empty second column are not counted. The counted rows must equal the table's
    // size, one per action.
    for (int i = 0; i < overview->KeyList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = overview->KeyList->topLevelItem(i);
        if (!item->text(1).isEmpty()) {
            ++rows;
            lines << item->text(0) + QLatin1Char('|') + item->text(1);
        }
    }
    EXPECT_EQ(rows, viewer::keyTable().size());
    EXPECT_TRUE(lines.contains(QStringLiteral("Ctrl+Z|Back to the previous view of this image")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("F1, ?|This overview of the keys")));
    EXPECT_TRUE(lines.contains(QStringLiteral("2|Contrast preset 2: contrast 60, brightness 0")));
}

// The settings file changes a key; a line that names no action, is no key, or takes another
// action's key is named and its action keeps the default.
TEST_F(ViewerWindow, SettingsFileChangesKeysAndNamesBadLines)
{
    Settings settings = stack().ctx.settings;
    // key_overview to F2 is a good line. Ctrl+Bogus is no key. H for flip_vertical clashes with
    // flip_horizontal, which the report names. zoom_sideways names no action.
    settings.keyLines = {{QStringLiteral("key_overview"), QStringLiteral("F2")},
                         {QStringLiteral("next_image"), QStringLiteral("Ctrl+Bogus")},
                         {QStringLiteral("flip_vertical"), QStringLiteral("H")},
                         {QStringLiteral("zoom_sideways"), QStringLiteral("Z")}};
    // Window presets (of pictures with their full data) share the section, named by modality.
    settings.presetLines = {{QStringLiteral("preset2"), QStringLiteral("90, 10")},
                            {QStringLiteral("CT.preset2"), QStringLiteral("-500, 1400")},
                            {QStringLiteral("DX.preset9"), QStringLiteral("1, 2")}};
    // A context with these settings and the stack's other parts; the window is rebuilt on it, so
    // its key map reads them.
    Context ctx{settings, stack().ctx.dm, stack().ctx.web, stack().ctx.session};
    // The old window, built on the stack's own context, goes before the new one is made.
    window.reset();
    window = std::make_unique<TForm1>(ctx, *reading);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    window->studyGrid()->setFocus();
    QTest::keyClick(window->studyGrid(), Qt::Key_F2);
    EXPECT_TRUE(window->keys().overview()->isVisible()) << "the changed key works";
    window->keys().overview()->close();

    const viewer::KeyMap& keys = window->keys().keys();
    // A refused line leaves its action on its default keys.
    EXPECT_EQ(keys.keys(viewer::KeyAction::NextImage),
              viewer::keyEntry(viewer::KeyAction::NextImage).defaults);
    EXPECT_EQ(keys.keys(viewer::KeyAction::FlipVertical), QList<QKeySequence>{QKeySequence(Qt::Key_V)});
    // Preset index 1 is the line preset2, so presets are counted from zero.
    EXPECT_EQ(keys.preset(1), (viewer::Preset{90, 10}));
    EXPECT_EQ(window->imageTools()->windowPresets().setWindow(QStringLiteral("CT"), 1),
              (dicom::Window{-500, 1400}));
    const QString text = window->keys().problemsText();
    // The refused DX.preset9 line is reported together with the form that was wanted.
    EXPECT_TRUE(text.contains(QLatin1String("DX.preset9 = 1, 2: wanted <modality>.preset2")))
        << text.toStdString();
    for (const char* named :
         {"next_image = Ctrl+Bogus", "flip_vertical = H", "flip_horizontal", "zoom_sideways = Z"})
        EXPECT_TRUE(text.contains(QLatin1String(named))) << named << "\n" << text.toStdString();
    // The good line raises no problem.
    EXPECT_FALSE(text.contains(QLatin1String("key_overview")));
    // Button6's tooltip names the key in force, V.
    EXPECT_TRUE(
        window->findChild<QPushButton*>(QStringLiteral("Button6"))->toolTip().contains(QLatin1String("(V)")));
}

namespace {

// The viewer with the DICOM archive as its picture source, on the demo's DICOM instances.
class ViewerOnArchive : public ViewerWindow
{
protected:
    void SetUp() override
    {
        QString error;
        // The demo's six DICOM rows. If they cannot be read, the failure message reports the
        // database as down.
        m_rows = dicomDemoRows(&error);
        ASSERT_EQ(m_rows.size(), 6) << stackDownMessage(QStringLiteral("database"), error).toStdString();
        // The picture source is replaced before the base SetUp builds the session and window, and
        // TearDown clears it again afterwards.
        ImageFetcher::setPictureSource(
            std::make_shared<dicom::DicomWebSource>(archiveAccount(), QStringLiteral("stem")));
        ViewerWindow::SetUp();
    }
    void TearDown() override
    {
        ImageFetcher::setPictureSource(nullptr);
        ViewerWindow::TearDown();
    }

    // A viewer (and session) anew, whose pictures come from the archive through `account`.
    void useArchive(const dicom::ArchiveAccount& account)
    {
        // The stack's study list is the session's: never left pointing into the one let go.
        stack().useStudyList(nullptr);
        // The window goes before the session it refers to. Then the source is replaced, and a new
        // session and window are built in the same order as SetUp.
        window.reset();
        reading.reset();
        ImageFetcher::setPictureSource(
            std::make_shared<dicom::DicomWebSource>(account, QStringLiteral("stem")));
        reading = std::make_unique<reading::ReadingSession>(stack().ctx);
        stack().useStudyList(&reading->studies());
        reading->setWorklist(&list);
        reading->ReportingRadiologistID = stack().session.id;
        window = std::make_unique<TForm1>(stack().ctx, *reading);
    }

    // Shows the study of one image row named `file` under a patient of its own.
    void display(const QString& patientId, const QString& file)
    {
        stack().addImageRow(nextId++, file, patientId, QStringLiteral("08/08/2024"), QStringLiteral("CHEST"));
        stack().openStudies(patientId);
        window->BTDisplayClick();
        // Waits up to 20 s for the full-depth picture, because the archive answers asynchronously.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->imageView()->hasFullPicture(); }, 20000));
        QTest::qWait(20); // the Lanczos picture replaces the quick one
    }

    // Over a grid of points of the view as grabbed from the screen: the grey level at the point
    // of the lowest and of the highest data value.
    std::pair<int, int> levelsAtLowestAndHighest() const
    {
        viewer::ImageView* view = window->imageView();
        const QImage shot = view->viewport()->grab().toImage();
        // Samples every 7 pixels starting at 4, counting only points over the picture, where
        // valueAt gives a value. For the lowest and highest data values seen it keeps the grey
        // level there; on a tie the first point stays.
        double lo = 1e9, hi = -1e9;
        int atLo = -1, atHi = -1;
        for (int y = 4; y < shot.height(); y += 7)
            for (int x = 4; x < shot.width(); x += 7)
                if (const std::optional<double> v = view->valueAt(QPoint(x, y))) {
                    const int level = qGray(shot.pixel(x, y));
                    if (*v < lo)
                        lo = *v, atLo = level;
                    if (*v > hi)
                        hi = *v, atHi = level;
                }
        return {atLo, atHi};
    }

    void pointAt(const QPoint& pos)
    {
        // A move with no button over the viewport makes the view report the value under the
        // pointer in the status line.
        QMouseEvent move(QEvent::MouseMove, pos, window->imageView()->viewport()->mapToGlobal(pos),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window->imageView()->viewport(), &move);
    }

    QStringList m_rows;
};

// Tried as a new user would: the demo's CT slice in its header's window, the lung preset on key 2,
// HU under the pointer in the status line, and the MONOCHROME1 film with bone white, all as
// grabbed from the screen.
TEST_F(ViewerOnArchive, CtSliceInItsWindowWithTheLungPresetAndHuAndMonochromeOneBoneWhite)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    display(QStringLiteral("PCT"), m_rows[2]);
    viewer::ImageView* view = window->imageView();
    const dicom::Picture& ct = *view->fullPicture();
    ASSERT_EQ(ct.modality, QStringLiteral("CT"));
    // The first window of the slice's header must be the one shown, and the status line names its
    // center and width.
    const dicom::Window header = ct.headerWindows.front();
    EXPECT_EQ(view->shownWindow(), header);
    const auto windowText = [](const dicom::Window& w) {
        return QStringLiteral("Window center %1, width %2").arg(w.center).arg(w.width);
    };
    EXPECT_TRUE(labelText("StatusLine").contains(windowText(header)))
        << labelText("StatusLine").toStdString();

    // The grabbed screen: the level under a point is the standard's window of its HU.
    const QPoint centre(view->viewport()->width() / 2, view->viewport()->height() / 2);
    const auto levelOnScreen = [&](const QPoint& at) {
        return qGray(view->viewport()->grab().toImage().pixel(at));
    };
    ASSERT_TRUE(view->valueAt(centre).has_value());
    // The value under the viewport's centre must equal the picture's own value at that data pixel.
    // The screen's grey there must be within 24 of the standard's windowing of that value.
    const double hu = *view->valueAt(centre);
    const QPoint data = *view->dataPixelAt(centre);
    EXPECT_EQ(hu, ct.valueAt(data.x(), data.y()));
    EXPECT_NEAR(levelOnScreen(centre), dicom::windowLevel(hu, header), 24) << "HU " << hu;

    view->setFocus();
    // Key 2 applies the lung preset: center -600, width 1500.
    QTest::keyClick(view, Qt::Key_2);
    const dicom::Window lung{-600, 1500};
    EXPECT_EQ(view->shownWindow(), lung);
    EXPECT_TRUE(labelText("StatusLine").contains(windowText(lung))) << labelText("StatusLine").toStdString();
    QTest::qWait(20);
    EXPECT_NEAR(levelOnScreen(centre), dicom::windowLevel(hu, lung), 24) << "HU " << hu;

    pointAt(centre);
    // The HU number in the status line is matched as an optionally negative decimal before ' HU'
    // and must be within 0.05 of the value.
    const QRegularExpressionMatch shownHu =
        QRegularExpression(QStringLiteral("(-?[0-9.]+) HU")).match(labelText("StatusLine"));
    ASSERT_TRUE(shownHu.hasMatch()) << labelText("StatusLine").toStdString();
    EXPECT_NEAR(shownHu.captured(1).toDouble(), hu, 0.05) << labelText("StatusLine").toStdString();
    // A point off the picture removes the HU text.
    pointAt(QPoint(-1, -1));
    EXPECT_FALSE(labelText("StatusLine").contains(QStringLiteral(" HU"))) << "off the picture";

    // The CT's soft tissue is grey, air black, bone white; so is a MONOCHROME1 film's bone,
    // whose stored values are the lowest.
    QTest::keyClick(view, Qt::Key_1);
    // After key 1, the CT's lowest value must look darker than its highest; on the MONOCHROME1
    // film it must look brighter by more than 100.
    const auto [ctLow, ctHigh] = levelsAtLowestAndHighest();
    EXPECT_LT(ctLow, ctHigh);
    display(QStringLiteral("PM1"), m_rows[1]);
    ASSERT_TRUE(view->fullPicture()->monochrome1);
    const auto [m1Low, m1High] = levelsAtLowestAndHighest();
    EXPECT_GT(m1Low, m1High + 100) << "the lowest value (bone) drawn white";

    // The multi-frame CT: the wheel walks its frames, the status line says which.
    display(QStringLiteral("PMF"), m_rows[5]);
    ASSERT_EQ(view->frameCount(), 3);
    EXPECT_TRUE(labelText("StatusLine").contains(QStringLiteral("Frame 1 of 3")));
    const QPointF at(centre);
    // One wheel notch back (-120) moves from frame 0 to frame 1. The status line then shows 'Frame
    // 2 of 3', and the view's image equals the default rendering of frame 1.
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->geometry().frame, 1);
    EXPECT_TRUE(labelText("StatusLine").contains(QStringLiteral("Frame 2 of 3")))
        << labelText("StatusLine").toStdString();
    EXPECT_EQ(view->image(), dicom::renderDefault(*view->fullPicture(), 1));
}

// Whatever goes wrong with the archive, the viewer shows no picture at all, never a part or
// another one, and the status line says why.
TEST_F(ViewerOnArchive, ArchiveFailuresShowNoPictureAndSayWhy)
{
    // A port that was listened on and then closed gives the 'down' account with no server behind
    // it.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    dicom::ArchiveAccount down = archiveAccount();
    down.root.setPort(closed.serverPort());
    closed.close();
    dicom::ArchiveAccount wrong = archiveAccount();
    wrong.password = QStringLiteral("not-the-password");
    // The radiograph's instance is 10 MB: the relay closes the link after its first 200 kB.
    ArchiveRelay cut(quint16(archiveAccount().root.port()), 200000);
    ASSERT_NE(cut.port(), 0);
    dicom::ArchiveAccount cutHalfway = archiveAccount();
    cutHalfway.root.setPort(cut.port());
    struct Case
    {
        const char* name;
        dicom::ArchiveAccount account;
        QString file;
        QString why;
    };
    // Each case meets a different failure: an instance the archive lacks, a wrong password, a
    // closed port, a file name the source refuses, and a transfer cut after 200000 bytes.
    const Case cases[] = {
        {"missing", archiveAccount(), QStringLiteral("1.2.826.0.1.3680043.99.1.dcm"),
         QStringLiteral("the DICOM archive does not hold it")},
        {"refused", wrong, m_rows[2], QStringLiteral("the DICOM archive refused the account")},
        {"down", down, m_rows[2], QStringLiteral("the DICOM archive could not be reached: ")},
        {"no uid", archiveAccount(), QStringLiteral("P1001_06302025_1.dcm"),
         QStringLiteral("its file name was refused")},
        {"cut halfway", cutHalfway, m_rows[0],
         QStringLiteral("the DICOM archive's answer could not be used")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session and window for each case, on that case's account.
        useArchive(c.account);
        const QString patient = QStringLiteral("PF%1").arg(++n);
        stack().addImageRow(nextId++, c.file, patient, QStringLiteral("08/08/2024"), QStringLiteral("CHEST"));
        stack().openStudies(patient);
        window->BTDisplayClick();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return labelText("StatusLine").contains(QStringLiteral("Last study")); }, 20000));
        EXPECT_TRUE(labelText("StatusLine")
                        .contains(QStringLiteral("Last study: no image could be fetched (") + c.why))
            << labelText("StatusLine").toStdString();
        // No picture at all: neither a first view nor the full data.
        EXPECT_FALSE(window->imageView()->hasImage());
        EXPECT_FALSE(window->imageView()->hasFullPicture());
    }
    EXPECT_GE(cut.relayed(), 200000) << "the picture's transfer was under way when it broke off";
}

// The next patient's picture on the archive: the prefetch takes the archive's first view (a fifth
// of the bytes) and then the full data. A press while the data is still on the link shows the first
// view at once, and the full depth replaces it when the data comes: the same instance, the same
// window, never another study's data.
TEST_F(ViewerOnArchive, TheNextPatientShowsTheFirstViewAtOnceAndItsFullDataWhenItComes)
{
    // Each link passes 4 MB of answers (a CT slice, thumbnails, the 1.5 MB first view) and holds
    // the rest (the radiograph's 10 MB of data) until released.
    ArchiveRelay slow(quint16(archiveAccount().root.port()), 4'000'000, ArchiveRelay::Mode::Hold);
    ASSERT_NE(slow.port(), 0);
    dicom::ArchiveAccount viaSlow = archiveAccount();
    viaSlow.root.setPort(slow.port());
    useArchive(viaSlow);
    stack().addImageRow(nextId++, m_rows[2], QStringLiteral("PQ1"), QStringLiteral("08/08/2024"),
                        QStringLiteral("CHEST"));
    stack().addImageRow(nextId++, m_rows[0], QStringLiteral("PQ2"), QStringLiteral("08/08/2024"),
                        QStringLiteral("CHEST"));
    list.clearRows();
    list.append({2, QStringLiteral("PQ1"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.append({1, QStringLiteral("PQ2"), {}, {}, {}, {}, {}, QStringLiteral("no sound"), {}});
    list.first();
    stack().openStudies(QStringLiteral("PQ1"));
    window->BTDisplayClick();
    // Waits until the prefetch has a picture for the next patient and the relay is holding back
    // the rest of the data.
    ASSERT_TRUE(waitFor([&] { return reading->prefetch().aheadHasPicture() && slow.holding(); }, 20000));
    EXPECT_EQ(reading->prefetch().aheadPatient(), QStringLiteral("PQ2"));

    window->PrevBTClick(); // "Next Patient >>"
    ASSERT_EQ(reading->CurrentPatientId, QStringLiteral("PQ2"));
    viewer::ImageView* view = window->imageView();
    ASSERT_TRUE(waitFor([&] { return view->hasImage(); }, 5000));
    EXPECT_FALSE(view->hasFullPicture()) << "the data is still held on the link";

    // The expected picture is fetched straight from the archive, not through the relay, and
    // rendered in its default window.
    dicom::DicomWebClient client(archiveAccount());
    dicom::InstanceRef ref;
    QByteArray bytes;
    const QString uid = dicom::instanceUidOf(m_rows[0], QStringLiteral("stem"));
    ASSERT_TRUE(client.findInstance(uid, &ref).ok());
    ASSERT_TRUE(client.fetchInstance(ref, &bytes).ok());
    const dicom::Picture full = dicom::decode(bytes).picture;
    const QImage want = dicom::renderDefault(full, 0);
    // The mean absolute grey difference per pixel. A size mismatch gives 255, the largest possible
    // value, so it fails the check.
    const auto meanDiff = [&want](const QImage& shown) {
        const QImage g = shown.convertToFormat(QImage::Format_Grayscale8);
        if (g.size() != want.size())
            return 255.0;
        qint64 diff = 0;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x)
                diff += std::abs(g.constScanLine(y)[x] - want.constScanLine(y)[x]);
        return double(diff) / (qint64(g.width()) * g.height());
    };
    EXPECT_LT(meanDiff(view->image()), 4.0) << "the first view: the header's window, up to the JPEG's loss";

    // Releasing the relay lets the held full data through.
    slow.release();
    ASSERT_TRUE(waitFor([&] { return view->hasFullPicture(); }, 20000)) << "the full data replaces it";
    // The full data is the same instance and is shown in its header's first window.
    EXPECT_EQ(view->fullPicture()->sopInstanceUid, uid);
    EXPECT_EQ(view->shownWindow(), full.headerWindows.front());
    EXPECT_EQ(reading->CurrentPatientId, QStringLiteral("PQ2"));
    ASSERT_TRUE(reading->loaded());
    EXPECT_TRUE(reading->picture().source().study.sameStudy(reading->loaded()->key))
        << "the data keeps the picture's study, so Print still takes it";
}

} // namespace
