/*
 * Tests StudyLoader against the shared ViewerStack, which holds the database, the web server and
 * the session. Each test puts pictures on the server through WebFiles, adds image rows and opens
 * the patient's studies, then runs openStudy. The fixture records what the loader's signals
 * deliver, and the web log shows which requests reached the server. The tests cover delivery
 * order, stored image names, server faults and hostile answers, pictures fetched ahead,
 * overlapping loads, a loader destroyed mid-load, the reporting radiologist and study-number
 * drawing. One test outside the anonymous namespace checks that destroying a PatientPrefetch does
 * not wait on a statement the server has not answered.
 */
#include "ViewerFixture.h"

#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

using namespace talma;
using namespace talma::test;
using talma::viewer::StudyLoader;
using talma::viewer::StudyOpening;

namespace {

// What a load delivered, in delivery order.
struct Delivery
{
    // The tests read -2 as "the full-image signal has not fired yet" (they wait on got.fullLevel
    // != -2), and -1 as a signal that carried no usable picture.
    int fullLevel = -2; // -2: never delivered; -1: delivered without a picture
    // Full-image and cell events share one list, so a test can check that the full image came
    // before any cell.
    QStringList events; // "full" and "cell <index>"
    QStringList captions;
    // Has one entry per cell, in the same order as captions; -1 marks a cell delivered without a
    // picture.
    QList<int> cellLevels;
    // Has one entry per imagesFinished signal; a load replaced by a newer one adds false before
    // the newer load's true.
    QList<bool> finished;
};

class StudyLoad : public ::testing::Test
{
protected:
    // Reset clears rows left by earlier tests. Session id 17 is the value the docId expectations
    // check, and the Radiologist privilege is why reportingRadiologistId stays empty unless a test
    // changes it. The loader is built only after the session fields are set.
    void SetUp() override
    {
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        stack().session.id = QStringLiteral("17");
        stack().session.privilege = QStringLiteral("Radiologist");
        loader = std::make_unique<StudyLoader>(stack().dm, stack().studies(), stack().web, stack().session);
        connectDelivery();
    }

    static ViewerStack& stack() { return ViewerStack::get(); }

    // Must run again whenever the loader is replaced, because these connections belong to the old
    // loader object. Connecting with context as the receiver ties the lambdas, which capture this,
    // to the fixture's lifetime.
    void connectDelivery()
    {
        got = Delivery{};
        QObject::connect(loader.get(), &StudyLoader::fullImageReady, &context, [this](const QImage& image) {
            got.fullLevel = grayAtCentre(image);
            got.events << QStringLiteral("full");
        });
        // One batch covers the cells from index first onward; each picture becomes the event "cell
        // first+i", so batches of any size compare the same way.
        QObject::connect(loader.get(), &StudyLoader::thumbnailsReady, &context,
                         [this](int first, const QStringList& captions, const QList<QImage>& pictures) {
                             // A failing ASSERT here returns only from the lambda, not from the
                             // test.
                             ASSERT_EQ(captions.size(), pictures.size());
                             for (qsizetype i = 0; i < captions.size(); ++i) {
                                 got.events << QStringLiteral("cell %1").arg(first + i);
                                 got.captions << captions[i];
                                 got.cellLevels << grayAtCentre(pictures[i]);
                             }
                         });
        QObject::connect(loader.get(), &StudyLoader::imagesFinished, &context,
                         [this](bool completed) { got.finished << completed; });
    }

    // Waits until imagesFinished has fired at least once, whether it reports completion or not.
    // The EXPECTs let the test go on and report further mismatches.
    StudyOpening openAndLoad(const QString& patientId)
    {
        stack().openStudies(patientId);
        StudyOpening o = loader->openStudy();
        EXPECT_TRUE(o.ok()) << o.error.toStdString();
        EXPECT_TRUE(waitFor([this] { return !got.finished.isEmpty(); })) << "load did not end";
        return o;
    }

    // The pictures travel as JPEG, so a grey level within 3 of the stored one counts as equal, for
    // example 88 against 90.
    static bool near(int level, int expected) { return qAbs(level - expected) <= 3; }

    QObject context;
    std::unique_ptr<StudyLoader> loader;
    Delivery got;
};

// Ids 5, 9 and 7 go to files c, a and b. Newest first means id order 9, 7, 5, which gives a, b, c,
// so the full image is a.dcm's picture at level 90.
TEST_F(StudyLoad, CellsFollowTheImageListNewestFirstAndTheFullImageIsFetchedBeforeAnyThumbnail)
{
    WebFiles pics(QStringLiteral("order"));
    const QString p = pics.prefix();
    // Inserted out of id order, so file name order, insert order and id order all differ.
    pics.putImage(p + QStringLiteral("c.dcm"), 50);
    pics.putImage(p + QStringLiteral("a.dcm"), 90);
    pics.putImage(p + QStringLiteral("b.dcm"), 130);
    stack().addImageRow(5, p + QStringLiteral("c.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"),
                        QStringLiteral("CHEST"));
    stack().addImageRow(9, p + QStringLiteral("a.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"),
                        QStringLiteral("CHEST"));
    stack().addImageRow(7, p + QStringLiteral("b.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"),
                        QStringLiteral("CHEST"));
    // Same patient, other study: not part of this load.
    stack().addImageRow(12, p + QStringLiteral("z.dcm"), QStringLiteral("P1"), QStringLiteral("01/02/2023"),
                        QStringLiteral("HAND"), QStringLiteral("dates = '2023-01-02'"));
    // Supplies the title and fax that docFacility and doctorFax are expected to carry.
    stack().db.exec(QStringLiteral(
        "insert into docinfo (docname, title, fax) values ('Dr Who', 'Clinic A', '555-0100');"));

    // The log position is taken before the load, so only requests made by this load are counted.
    const qint64 log = webLogSize();
    const StudyOpening o = openAndLoad(QStringLiteral("P1"));

    EXPECT_EQ(o.jpegNames, QStringList({p + "a.jpg", p + "b.jpg", p + "c.jpg"}));
    EXPECT_EQ(o.docFacility.value_or("?"), QStringLiteral("Doc facility: Clinic A"));
    EXPECT_EQ(o.doctorFax.value_or("?"), QStringLiteral("555-0100"));
    EXPECT_EQ(o.docId.value_or("?"), QStringLiteral("17"));
    EXPECT_FALSE(o.reportingRadiologistId.has_value()) << "a Radiologist keeps the own id";
    EXPECT_EQ(o.imageRowFile.value_or("?"), p + QStringLiteral("a.dcm"));
    // The patient-info query ends on the first listed row's file.
    EXPECT_EQ(stack().dm.PatientInfoQ.text(QStringLiteral("filename")), p + QStringLiteral("a.dcm"));

    EXPECT_EQ(got.events, QStringList({"full", "cell 0", "cell 1", "cell 2"}));
    EXPECT_TRUE(near(got.fullLevel, 90)) << got.fullLevel;
    EXPECT_EQ(got.captions, QStringList({"_" + p + "a.xyz", "_" + p + "b.xyz", "_" + p + "c.xyz"}));
    ASSERT_EQ(got.cellLevels.size(), 3);
    EXPECT_TRUE(near(got.cellLevels[0], 90) && near(got.cellLevels[1], 130) && near(got.cellLevels[2], 50))
        << got.cellLevels[0] << " " << got.cellLevels[1] << " " << got.cellLevels[2];
    EXPECT_EQ(got.finished, QList<bool>({true}));
    // With three rows, 0-based index 2 is the last row.
    EXPECT_EQ(stack().dm.ImagesListQ.recNo(), 2) << "the image list ends on its last row, as the strip does";

    QStringList gets;
    // Only the full image is ordered first; the three thumbnails may reach the server in any
    // order, so they are sorted before comparing.
    waitFor([&] { return (gets = webGetsSince(log, p)).size() >= 4; }, 3000);
    ASSERT_EQ(gets.size(), 4) << gets.join(' ').toStdString();
    EXPECT_EQ(gets[0], "/xray/dicom/" + p + "a.jpg");
    QStringList thumbs = gets.mid(1);
    thumbs.sort();
    EXPECT_EQ(thumbs, QStringList({"/xray/dicom/_" + p + "a.jpg", "/xray/dicom/_" + p + "b.jpg",
                                   "/xray/dicom/_" + p + "c.jpg"}));
}

// The study list cuts the exam to 255 characters; the study must still be found by it, with its
// images and its number, and nothing of another study of the same day.
TEST_F(StudyLoad, AStudyWithAnExamBeyondTheListsCutLoadsItsOwnImagesAndNumber)
{
    WebFiles pics(QStringLiteral("longexam"));
    const QString p = pics.prefix();
    // The repeated text is 44 characters, so seven copies make 308, past the 255-character cut.
    const QString longExam = QStringLiteral("CT CHEST, ABDOMEN AND PELVIS WITH CONTRAST; ").repeated(7);
    ASSERT_GT(longExam.size(), 300);
    pics.putImage(p + QStringLiteral("l1.dcm"), 60);
    pics.putImage(p + QStringLiteral("l2.dcm"), 100);
    pics.putImage(p + QStringLiteral("s1.dcm"), 150);
    const QString newer = QStringLiteral("dates = '2024-05-06'");
    stack().addImageRow(3, p + QStringLiteral("l1.dcm"), QStringLiteral("PL"), QStringLiteral("05/06/2024"),
                        longExam, newer);
    stack().addImageRow(4, p + QStringLiteral("l2.dcm"), QStringLiteral("PL"), QStringLiteral("05/06/2024"),
                        longExam, newer);
    stack().addImageRow(8, p + QStringLiteral("s1.dcm"), QStringLiteral("PL"), QStringLiteral("05/06/2024"),
                        QStringLiteral("CT CHEST"));

    const StudyOpening o = openAndLoad(QStringLiteral("PL"));

    // Only rows 4 and 3 share the uncut exam, so jpegNames is l2 then l1; s1.dcm, with exam "CT
    // CHEST" on the same date, stays out.
    ASSERT_EQ(o.key.listedExam, longExam.left(255)) << "the list's exam is the cut one";
    EXPECT_EQ(o.jpegNames, QStringList({p + "l2.jpg", p + "l1.jpg"}));
    EXPECT_EQ(stack().dm.PatientInfoQ.text(QStringLiteral("exam")), longExam);
    EXPECT_TRUE(near(got.fullLevel, 100)) << got.fullLevel;
    EXPECT_EQ(got.finished, QList<bool>({true}));

    QString error;
    // The number must land on rows 3 and 4 only. The highest getunumber id is taken as the number
    // just drawn.
    ASSERT_TRUE(loader->drawStudyNumber(&error)) << error.toStdString();
    const QString number = stack().db.query(QStringLiteral("select max(id) from getunumber"));
    EXPECT_EQ(stack().db.query(
                  QStringLiteral("select group_concat(uniquenumber) from worklist where id in (3, 4)")),
              number + QLatin1Char(',') + number);
    EXPECT_EQ(stack().db.query(QStringLiteral("select uniquenumber from worklist where id = 8")), QString());
    EXPECT_EQ(stack().studies().text(QStringLiteral("uniquenumber")), number);
}

// Collects the warnings logged while it lives.
class LoggedWarnings
{
public:
    // The handler is a plain function pointer and cannot carry this, so lines go to a static list;
    // construction clears it and keeps the previous handler for the destructor to restore. Only
    // one collector should live at a time.
    LoggedWarnings() { s_lines.clear(), m_previous = qInstallMessageHandler(collect); }
    ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Messages of every other type are dropped here rather than passed on to the previous handler.
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            s_lines.append(text);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class ImageNameCases : public StudyLoad, public ::testing::WithParamInterface<PictureName>
{
};

// Each PictureName gives a stored filename and the expected requested name, jpeg name and caption,
// with "{p}" standing for this run's prefix. A null requested means the name is refused.
TEST_P(ImageNameCases, RequestsAndCaptionUseTheNameAsTheRulesTurnIt)
{
    const PictureName& c = GetParam();
    WebFiles pics(QStringLiteral("names"));
    const QString p = pics.prefix();
    auto expand = [&p](const char* text) { return QString::fromUtf8(text).replace(QLatin1String("{p}"), p); };
    const QString filename = expand(c.filename);
    // The picture goes on the server only when it is expected to be asked for.
    if (c.requested)
        pics.putImage(filename, 100);
    stack().addImageRow(1, filename, QStringLiteral("P9"), QStringLiteral("01/01/2024"),
                        QStringLiteral("KNEE"));

    // The patient fetched ahead for "Next Patient >>" takes its addresses by the same rules.
    {
        const qint64 aheadLog = webLogSize();
        // Lives only in this block, so the fetch ahead is finished and destroyed before the load
        // starts.
        viewer::PatientPrefetch ahead(stack().settings, stack().web, stack().studies().lines());
        ahead.prefetch(QStringLiteral("P9"));
        ASSERT_TRUE(waitFor([&] { return ahead.aheadComplete(); }, 5000));
        // When nothing may be asked, the test waits 300 ms so that a stray request would have time
        // to show in the log.
        QTest::qWait(c.requested ? 0 : 300);
        QStringList gets = picturesAskedSince(aheadLog, p);
        QStringList wanted;
        if (c.requested)
            wanted =
                QStringList({"/xray/dicom/" + expand(c.requested), "/xray/dicom/_" + expand(c.requested)});
        gets.sort();
        wanted.sort();
        EXPECT_EQ(gets, wanted);
    }

    const qint64 log = webLogSize();
    // Installed right before the load, so only warnings logged by the load are counted.
    LoggedWarnings warnings;
    const StudyOpening o = openAndLoad(QStringLiteral("P9"));

    EXPECT_EQ(o.jpegNames, QStringList({expand(c.jpeg)}));
    EXPECT_EQ(got.captions, QStringList({"_" + expand(c.caption)}));
    ASSERT_EQ(got.cellLevels.size(), 1);
    if (!c.requested) {
        // The row keeps its cell, without a picture; nothing is asked of the server, and the log says why.
        EXPECT_EQ(got.fullLevel, -1);
        EXPECT_EQ(got.cellLevels[0], -1);
        QTest::qWait(300);
        EXPECT_EQ(picturesAskedSince(log, p), QStringList());
        // The single refused row must produce two refusal warnings.
        EXPECT_EQ(warnings.lines().filter(QStringLiteral("image name refused")).size(), 2)
            << warnings.lines().join('\n').toStdString();
        return;
    }
    EXPECT_TRUE(near(got.fullLevel, 100)) << got.fullLevel;
    EXPECT_TRUE(near(got.cellLevels[0], 100)) << got.cellLevels[0];
    QStringList gets;
    // Unlike the first test, this comparison is not sorted: the full image is expected before the
    // thumbnail.
    waitFor([&] { return (gets = picturesAskedSince(log, p)).size() >= 2; }, 3000);
    EXPECT_EQ(gets,
              QStringList({"/xray/dicom/" + expand(c.requested), "/xray/dicom/_" + expand(c.requested)}));
}

INSTANTIATE_TEST_SUITE_P(StoredNames, ImageNameCases, ::testing::ValuesIn(pictureNames()));

// kind names a switch of the test web server, ms is its delay, onFullImage picks the faulted
// address, and cellHasPicture says whether the faulted thumbnail still arrives.
struct FaultCase
{
    const char* kind;
    int ms;
    bool onFullImage;
    bool cellHasPicture; // for the faulted thumbnail
};
// Gives gtest a readable description of the case in failure output.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.kind << (c.onFullImage ? " on the full image" : " on a thumbnail");
}

class ThumbnailFaults : public StudyLoad, public ::testing::WithParamInterface<FaultCase>
{
};

// Ids 10, 9 and 8 go to files 0, 1 and 2 at levels 40, 80 and 120. Newest first puts file 0 first,
// so the full image is 0.jpg and thumbnail 1 is the middle cell.
TEST_P(ThumbnailFaults, EveryImageRowStillGetsItsCellInOrder)
{
    const FaultCase& c = GetParam();
    // The prefix carries the kind and the target, so the cases never share file names or switches.
    WebFiles pics(
        QStringLiteral("fault%1%2").arg(QString::fromLatin1(c.kind)).arg(c.onFullImage ? "f" : "t"));
    const QString p = pics.prefix();
    for (int i = 0; i < 3; ++i) {
        pics.putImage(p + QStringLiteral("%1.dcm").arg(i), 40 + 40 * i);
        stack().addImageRow(10 - i, p + QStringLiteral("%1.dcm").arg(i), QStringLiteral("PF"),
                            QStringLiteral("02/02/2024"), QStringLiteral("SPINE"));
    }
    // Faults stay on these one-off names; other suites' switches are left alone.
    const QString target = c.onFullImage ? "/xray/dicom/" + p + "0.jpg" : "/xray/dicom/_" + p + "1.jpg";
    ASSERT_TRUE(setWebFault(target, QString::fromLatin1(c.kind), c.ms));

    openAndLoad(QStringLiteral("PF"));

    EXPECT_EQ(got.events, QStringList({"full", "cell 0", "cell 1", "cell 2"}));
    EXPECT_EQ(got.captions, QStringList({"_" + p + "0.xyz", "_" + p + "1.xyz", "_" + p + "2.xyz"}));
    EXPECT_EQ(got.finished, QList<bool>({true}));
    ASSERT_EQ(got.cellLevels.size(), 3);
    // A failed full image must not stop the thumbnails: the middle cell still shows level 80.
    if (c.onFullImage) {
        EXPECT_EQ(got.fullLevel, -1) << "a failed full-size image leaves the view blank";
        EXPECT_TRUE(near(got.cellLevels[1], 80));
    } else {
        EXPECT_TRUE(near(got.fullLevel, 40));
        if (c.cellHasPicture)
            EXPECT_TRUE(near(got.cellLevels[1], 80)) << got.cellLevels[1];
        else
            EXPECT_EQ(got.cellLevels[1], -1);
    }
    EXPECT_TRUE(near(got.cellLevels[0], 40) && near(got.cellLevels[2], 120));
}

// A 600 ms "slow" thumbnail still arrives, so its cell has a picture; in the full-image cases no
// thumbnail is faulted, so that cell always has one.
INSTANTIATE_TEST_SUITE_P(
    WebServerSwitches, ThumbnailFaults,
    ::testing::Values(FaultCase{"404", 0, false, false}, FaultCase{"500", 0, false, false},
                      FaultCase{"truncate", 0, false, false}, FaultCase{"notjpeg", 0, false, false},
                      FaultCase{"slow", 600, false, true}, FaultCase{"404", 0, true, true},
                      FaultCase{"notjpeg", 0, true, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // Produces names such as "404_thumb" and "404_full", which are unique across the seven
        // cases.
        return std::string(info.param.kind) + (info.param.onFullImage ? "_full" : "_thumb");
    });

// Peak resident memory of this process so far, in kB.
qint64 peakMemoryKb()
{
    // Reads the Linux VmHWM line, the resident high-water mark in kB. For example "VmHWM:   12345
    // kB" becomes 12345. Returns -1 if no such line is found.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// An answer without end, one that comes a byte a second, and the demo folder's tiny JPEG that
// declares 60000 x 60000: the load still ends, those cells get no picture, and memory stays
// bounded.
TEST_F(StudyLoad, EndlessDrippingAndOversizedPicturesEndTheLoadWithoutThem)
{
    // Files 0 to 2 get ids 10 to 8 at levels 40, 80 and 120. The oversized row has id 5, so it is
    // the fourth and last cell.
    WebFiles pics(QStringLiteral("hostile"));
    const QString p = pics.prefix();
    for (int i = 0; i < 3; ++i) {
        pics.putImage(p + QStringLiteral("%1.dcm").arg(i), 40 + 40 * i);
        stack().addImageRow(10 - i, p + QStringLiteral("%1.dcm").arg(i), QStringLiteral("PH"),
                            QStringLiteral("03/03/2024"), QStringLiteral("HIP"));
    }
    const QString oversized = QStringLiteral("oversized-60000x60000.jpg");
    ASSERT_TRUE(QFile::exists(webRoot() + QStringLiteral("/dicom/") + oversized))
        << "demo web folder not built";
    // Only the stored name is given; the matching .jpg already sits in the server's dicom folder,
    // which the assertion above checks.
    stack().addImageRow(5, QString(oversized).replace(QLatin1String(".jpg"), QLatin1String(".dcm")),
                        QStringLiteral("PH"), QStringLiteral("03/03/2024"), QStringLiteral("HIP"));
    // The full image (0.jpg) gets the endless answer and the middle thumbnail the
    // one-byte-a-second answer.
    ASSERT_TRUE(setWebFault("/xray/dicom/" + p + "0.jpg", QStringLiteral("huge")));
    ASSERT_TRUE(setWebFault("/xray/dicom/_" + p + "1.jpg", QStringLiteral("drip"), 1000));
    // A short deadline keeps the test short; the drip alone would never trip the stall timer.
    stack().web.setLimits(qint64(256) * 1024 * 1024, 3);
    // A new loader needs connectDelivery again, since the old connections went with the old
    // object.
    loader = std::make_unique<StudyLoader>(stack().dm, stack().studies(), stack().web, stack().session);
    connectDelivery();
    const qint64 peakBefore = peakMemoryKb();
    QElapsedTimer clock;
    clock.start();

    openAndLoad(QStringLiteral("PH"));
    // Puts the normal limits back for later tests.
    stack().web.setLimits(qint64(256) * 1024 * 1024, 300);

    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(got.finished, QList<bool>({true}));
    EXPECT_EQ(got.fullLevel, -1) << "the endless full-size image";
    ASSERT_EQ(got.cellLevels.size(), 4);
    EXPECT_TRUE(near(got.cellLevels[0], 40)) << got.cellLevels[0];
    EXPECT_EQ(got.cellLevels[1], -1) << "the dripping thumbnail";
    EXPECT_TRUE(near(got.cellLevels[2], 120)) << got.cellLevels[2];
    EXPECT_EQ(got.cellLevels[3], -1) << "the oversized picture";
    // The peak may rise by less than 600 * 1024 kB, so decoding the declared 60000 x 60000 picture
    // must not happen.
    EXPECT_LT(peakMemoryKb() - peakBefore, 600 * 1024) << "kB more at the peak";
}

// "Next Patient >>" sends the newest picture of the patient's likely first study on its way before
// the study list is read. The load takes it only where its own fresh image list puts that picture,
// whether it has arrived or is still travelling, and never asks for it twice.
TEST_F(StudyLoad, APictureAskedForAheadIsShownOnlyWhereTheFreshImageListPutsIt)
{
    // Each case resets the stack but keeps the one loader and its connections, so got is cleared
    // by hand each time.
    enum class Change { Nothing, NewerImageRow, NewerStudy };
    const struct
    {
        const char* what;
        Change change;
        bool arrived; // the picture asked ahead has come before the load starts
        int level;    // of the full-size picture the load delivers
    } cases[] = {
        {"nothing changed, arrived", Change::Nothing, true, 80},
        {"nothing changed, on its way", Change::Nothing, false, 80},
        {"a newer image row of the study", Change::NewerImageRow, true, 160},
        {"a newer study listed first", Change::NewerStudy, false, 200},
    };
    // id keeps rising across cases and also names the prefix: ahead100 holds rows 101 and 102,
    // ahead102 holds rows 103 and 104, and so on, so no case reuses another's files.
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stack().reset();
        got = Delivery{};
        WebFiles pics(QStringLiteral("ahead%1").arg(id));
        const QString p = pics.prefix();
        auto addRow = [&](const QString& name, const char* dos, const char* exam, const char* dates,
                          int level) {
            pics.putImage(p + name + QStringLiteral(".dcm"), level);
            stack().addImageRow(++id, p + name + QStringLiteral(".dcm"), QStringLiteral("PA"),
                                QString::fromLatin1(dos), QString::fromLatin1(exam),
                                QStringLiteral("dates = '%1'").arg(QString::fromLatin1(dates)));
        };
        addRow(QStringLiteral("old"), "01/01/2024", "KNEE", "2024-01-01", 40);
        addRow(QStringLiteral("new"), "01/01/2024", "KNEE", "2024-01-01", 80);
        // The address fetched ahead: the newest picture ("new", level 80) of the only study before
        // any change.
        const QString guessed = QStringLiteral("/xray/dicom/") + p + QStringLiteral("new.jpg");

        const qint64 log = webLogSize();
        QString error;
        ASSERT_TRUE(loader->fetchAhead(QStringLiteral("PA"), &error)) << error.toStdString();
        // "Arrived" is taken as the request for the guessed picture appearing in the server log.
        if (c.arrived) {
            ASSERT_TRUE(waitFor([&] { return webGetsSince(log, p).contains(guessed); }, 3000));
        }
        // A newer row of the same study (level 160), or a later HAND study listed first (level
        // 200), puts another picture first in the fresh list, so the guessed one must not be shown
        // as the full image.
        if (c.change == Change::NewerImageRow)
            addRow(QStringLiteral("newer"), "01/01/2024", "KNEE", "2024-01-01", 160);
        if (c.change == Change::NewerStudy)
            addRow(QStringLiteral("hand"), "02/02/2024", "HAND", "2024-02-02", 200);

        openAndLoad(QStringLiteral("PA"));
        EXPECT_TRUE(near(got.fullLevel, c.level)) << got.fullLevel;
        QTest::qWait(200);
        // In every case the guessed picture is asked for at most once, whether the load used the
        // fetch ahead or not.
        EXPECT_LE(webGetsSince(log, p).count(guessed), 1) << webGetsSince(log, p).join(' ').toStdString();
    }
}

TEST_F(StudyLoad, ANewerLoadWinsAndNothingOfTheOlderFollows)
{
    WebFiles pics(QStringLiteral("race"));
    const QString p = pics.prefix();
    // More slow thumbnails than connections: left running, they would hold every connection.
    constexpr int kOld = 8;
    // Each old thumbnail is held back 2500 ms.
    constexpr int kSlowMs = 2500;
    for (int i = 0; i < kOld; ++i) {
        pics.putImage(p + QStringLiteral("old%1.dcm").arg(i), 60);
        stack().addImageRow(20 + i, p + QStringLiteral("old%1.dcm").arg(i), QStringLiteral("PA"),
                            QStringLiteral("03/03/2024"), QStringLiteral("OLD"));
        ASSERT_TRUE(setWebFault("/xray/dicom/_" + p + QStringLiteral("old%1.jpg").arg(i),
                                QStringLiteral("slow"), kSlowMs));
    }
    for (int i = 0; i < 4; ++i) {
        pics.putImage(p + QStringLiteral("new%1.dcm").arg(i), 160);
        stack().addImageRow(40 + i, p + QStringLiteral("new%1.dcm").arg(i), QStringLiteral("PB"),
                            QStringLiteral("03/03/2024"), QStringLiteral("NEW"));
    }

    stack().openStudies(QStringLiteral("PA"));
    loader->openStudy();
    // The older load's full image has come, so its thumbnail requests are starting.
    ASSERT_TRUE(waitFor([this] { return got.fullLevel != -2; }));
    QElapsedTimer sinceOld;
    sinceOld.start();
    // A predicate that never holds just runs the event loop for 100 ms.
    waitFor([] { return false; }, 100); // the slow thumbnails are on the wire

    stack().openStudies(QStringLiteral("PB"));
    QElapsedTimer newer;
    newer.start();
    loader->openStudy();
    // Two finished signals: false from the replaced load, true from the newer one.
    ASSERT_TRUE(waitFor([this] { return got.finished.size() == 2; }));
    // With kSlowMs at 2500, the newer load must end within 1500 ms.
    EXPECT_LT(newer.elapsed(), kSlowMs - 1000)
        << "the older load's transfers must be stopped, not left on the connections";
    // Past the time the older answers would have come; they must not.
    waitFor([] { return false; }, int(qMax<qint64>(0, kSlowMs + 500 - sinceOld.elapsed())));

    EXPECT_EQ(got.finished, QList<bool>({false, true}));
    // Each load delivered its own full image, but only the four new rows produced cells.
    EXPECT_EQ(got.events.count(QStringLiteral("full")), 2);
    ASSERT_EQ(got.captions.size(), 4) << got.captions.join(' ').toStdString();
    for (const QString& caption : got.captions)
        EXPECT_TRUE(caption.contains(QLatin1String("new"))) << caption.toStdString();
}

TEST_F(StudyLoad, ALoaderDestroyedMidLoadGoesAtOnceAndDeliversNothingMore)
{
    WebFiles pics(QStringLiteral("gone"));
    const QString p = pics.prefix();
    for (int i = 0; i < 3; ++i) {
        pics.putImage(p + QStringLiteral("%1.dcm").arg(i), 90);
        stack().addImageRow(60 + i, p + QStringLiteral("%1.dcm").arg(i), QStringLiteral("PG"),
                            QStringLiteral("04/04/2024"), QStringLiteral("GONE"));
        // Each thumbnail takes 1500 ms, so all three are still running when the loader is
        // destroyed.
        ASSERT_TRUE(
            setWebFault("/xray/dicom/_" + p + QStringLiteral("%1.jpg").arg(i), QStringLiteral("slow"), 1500));
    }
    stack().openStudies(QStringLiteral("PG"));
    loader->openStudy();
    ASSERT_TRUE(waitFor([this] { return got.fullLevel != -2; }));
    waitFor([] { return false; }, 100);

    QElapsedTimer t;
    t.start();
    // Destroying the loader must return within 500 ms although three transfers are running.
    loader.reset();
    EXPECT_LT(t.elapsed(), 500) << "running transfers must not hold up the window that closes";
    // 1800 ms is past the 1500 ms delay, so late answers would have shown by now.
    waitFor([] { return false; }, 1800);
    EXPECT_EQ(got.events, QStringList({"full"}));
    // Not even a false imagesFinished may come from a destroyed loader.
    EXPECT_TRUE(got.finished.isEmpty());
}

struct ReportingCase
{
    const char* privilege;
    std::optional<QString> expected;
};
void PrintTo(const ReportingCase& c, std::ostream* os)
{
    *os << '"' << c.privilege << '"';
}

class ReportingRadiologist : public StudyLoad, public ::testing::WithParamInterface<ReportingCase>
{
};

// The privilege is set before the study opens. The row stores radiologistID 42, and the study is
// opened with openStudy(false) without waiting for any images.
TEST_P(ReportingRadiologist, OnlyAnExactTranscriptionistTakesTheStudysRadiologist)
{
    stack().session.privilege = QString::fromLatin1(GetParam().privilege);
    stack().addImageRow(1, QStringLiteral("none.dcm"), QStringLiteral("PR"), QStringLiteral("05/05/2024"),
                        QStringLiteral("HIP"), QStringLiteral("radiologistID = 42"));
    stack().openStudies(QStringLiteral("PR"));
    const StudyOpening o = loader->openStudy(false);
    ASSERT_TRUE(o.ok()) << o.error.toStdString();
    EXPECT_EQ(o.reportingRadiologistId, GetParam().expected);
    EXPECT_EQ(o.docId.value_or("?"), QStringLiteral("17"));
    // No account for the referring doctor: an empty title and fax, not an error.
    EXPECT_EQ(o.docFacility.value_or("?"), QStringLiteral("Doc facility: "));
    EXPECT_EQ(o.doctorFax.value_or("?"), QString());
}

// Only the exact spelling "Transcriptionist" takes 42; a lower-case spelling or an empty privilege
// gets nothing.
INSTANTIATE_TEST_SUITE_P(Roles, ReportingRadiologist,
                         ::testing::Values(ReportingCase{"Transcriptionist", QStringLiteral("42")},
                                           ReportingCase{"Radiologist", std::nullopt},
                                           ReportingCase{"transcriptionist", std::nullopt},
                                           ReportingCase{"", std::nullopt}));

// A row sets stored before the list is read, concurrent after openStudy, and shown is the number
// every ANKLE row must end with.
struct NumberCase
{
    const char* name;
    const char* stored;     // the rows' number before the load
    const char* concurrent; // set by "another viewer" after the list was read; nullptr: none
    bool draws;             // a number is taken from the counter
    const char* shown;      // nullptr: the drawn number
};
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class StudyNumber : public StudyLoad, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(StudyNumber, IsDrawnOnceSetOnEveryRowAndNeverReplaced)
{
    const NumberCase& c = GetParam();
    // An empty stored text leaves the rows unnumbered; sqlText quotes the value for the update
    // clause.
    const QString stored = QStringLiteral("uniquenumber = %1").arg(sqlText(QString::fromLatin1(c.stored)));
    // Two studies; the current one is the older, second row, which must stay current.
    stack().addImageRow(1, QStringLiteral("n1.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"),
                        QStringLiteral("ANKLE"), stored);
    stack().addImageRow(2, QStringLiteral("n2.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"),
                        QStringLiteral("ANKLE"), stored);
    stack().addImageRow(3, QStringLiteral("n3.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"),
                        QStringLiteral("ANKLE"), stored);
    // The WRIST study's later date lists it first, so ANKLE is row 1 of the two-row list.
    stack().addImageRow(4, QStringLiteral("m1.dcm"), QStringLiteral("PN"), QStringLiteral("07/01/2024"),
                        QStringLiteral("WRIST"), QStringLiteral("dates = '2024-07-01'"));
    stack().openStudies(QStringLiteral("PN"));
    Query& studies = stack().studies();
    ASSERT_EQ(studies.recordCount(), 2);
    studies.moveTo(1);
    ASSERT_EQ(studies.text(QStringLiteral("exam")), QStringLiteral("ANKLE"));
    ASSERT_TRUE(loader->openStudy(false).ok());
    // Numbers the ANKLE rows after openStudy, as another viewer would between reading the list and
    // drawing.
    if (c.concurrent)
        stack().db.exec(QStringLiteral("update worklist set uniquenumber = %1 where exam = 'ANKLE';")
                            .arg(sqlText(QString::fromLatin1(c.concurrent))));

    const QString before = stack().db.query(QStringLiteral("select count(*) from getunumber"));
    QString error;
    // Drawing twice checks that the second call reuses the first number; drawn counts the
    // getunumber rows added by both calls.
    ASSERT_TRUE(loader->drawStudyNumber(&error)) << error.toStdString();
    ASSERT_TRUE(loader->drawStudyNumber(&error)) << error.toStdString();
    const int drawn =
        stack().db.query(QStringLiteral("select count(*) from getunumber")).toInt() - before.toInt();
    EXPECT_EQ(drawn, c.draws ? 1 : 0) << "a second load must not draw again";

    // With no fixed expectation, the expected number is the highest getunumber id, the one just
    // drawn.
    const QString expected = c.shown ? QString::fromLatin1(c.shown)
                                     : stack().db.query(QStringLiteral("select max(id) from getunumber"));
    EXPECT_EQ(stack().db.query(QStringLiteral(
                  "select group_concat(distinct uniquenumber) from worklist where exam = 'ANKLE'")),
              expected);
    EXPECT_EQ(stack().db.query(QStringLiteral("select uniquenumber from worklist where exam = 'WRIST'")),
              QString())
        << "another study of the patient is not numbered";
    EXPECT_EQ(studies.text(QStringLiteral("exam")), QStringLiteral("ANKLE"))
        << "the current study stays current";
    EXPECT_EQ(studies.text(QStringLiteral("uniquenumber")), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StudyNumber,
                         ::testing::Values(NumberCase{"unnumbered", "", nullptr, true, nullptr},
                                           NumberCase{"numbered", "777", nullptr, false, "777"},
                                           NumberCase{"numberedMeanwhile", "", "555", false, "555"}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// The prefetch's statement waits on a server that does not answer (here: a long sleep): ending
// the program must not wait for it.
TEST(PrefetchExit, AStatementStillWaitingDoesNotHoldTheExit)
{
    ViewerStack& stack = ViewerStack::get();
    TALMA_REQUIRE_STACK(stack);
    Settings settings = stack.settings;
    // A copy of the settings turns prefetch on without changing the shared stack's settings.
    settings.viewerPrefetch = true;
    // The statement uses the patient id as :1, so it accepts any id, and sleep(60) keeps it
    // running on the server.
    auto prefetch = std::make_unique<talma::viewer::PatientPrefetch>(
        settings, stack.web,
        QStringList{QStringLiteral("select sleep(60) as dos, 'x' as exam from dual where :1 = :1")});
    prefetch->prefetch(QStringLiteral("ANY"));
    // Until the statement is on the server.
    ASSERT_TRUE(waitFor([&] {
        return stack.db.query(QStringLiteral("select count(*) from information_schema.processlist "
                                             "where info like 'select sleep(60)%'")) == QLatin1String("1");
    }));
    QElapsedTimer clock;
    clock.start();
    // The reset must return within 5 s, well under the 60 s sleep.
    prefetch.reset();
    EXPECT_LT(clock.elapsed(), 5000);
}
