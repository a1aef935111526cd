/*
 * Tests StudyLoader against the shared viewer stack, which holds the data module, the database,
 * the web side and the session. Each test seeds image rows and pictures, opens a patient's studies
 * and calls openStudy. It then checks the returned StudyOpening and what the loader's signals
 * recorded into a Delivery. The StudyLoad fixture resets the stack, sets the session id and
 * privilege, builds the loader and only then connects its three signals. Parameterised suites
 * cover how stored file names are turned, faults on single web requests, the reporting radiologist
 * by privilege and the drawing of the study number. Other tests check that a newer load, or
 * destroying the loader, stops everything an older load would still deliver.
 */
#include "ViewerFixture.h"

#include "viewer/core/StudyLoader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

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
    // Tests wait for this to leave -2 to know the full image has arrived.
    int fullLevel = -2; // -2: never delivered; -1: delivered without a picture
    // One list across both signals, so a test can check that "full" came before every cell.
    QStringList events; // "full" and "cell <index>"
    QStringList captions;
    // One level per cell, parallel to captions.
    QList<int> cellLevels;
    // One entry per imagesFinished; a load cut short by a newer one reports false, as the race
    // test expects.
    QList<bool> finished;
};

class StudyLoad : public ::testing::Test
{
protected:
    // The stack is reset before the loader is built, so rows and faults of earlier tests are gone.
    // Session id "17" is what the tests later see as docId; the privilege "Radiologist" leaves
    // reportingRadiologistId empty unless a test changes it.
    void SetUp() override
    {
        TALMA_REQUIRE_VIEWER_STACK();
        stack().reset();
        stack().session.id = QStringLiteral("17");
        stack().session.privilege = QStringLiteral("Radiologist");
        loader = std::make_unique<StudyLoader>(stack().dm, stack().web, stack().session);
        // Connected after the loader exists, so every signal of any load lands in got.
        connectDelivery();
    }

    static ViewerStack& stack() { return ViewerStack::get(); }

    void connectDelivery()
    {
        // Starts from "never delivered" (-2) and empty lists.
        got = Delivery{};
        // The context object is the receiver, so the lambdas capturing this are disconnected when
        // either the loader or the fixture goes.
        QObject::connect(loader.get(), &StudyLoader::fullImageReady, &context, [this](const QImage& image) {
            got.fullLevel = grayAtCentre(image);
            got.events << QStringLiteral("full");
        });
        QObject::connect(loader.get(), &StudyLoader::thumbnailsReady, &context,
                         [this](int first, const QStringList& captions, const QList<QImage>& pictures) {
                             // An ASSERT in a slot only returns from this lambda on failure; the
                             // test keeps running and fails later on the counts.
                             ASSERT_EQ(captions.size(), pictures.size());
                             for (qsizetype i = 0; i < captions.size(); ++i) {
                                 // A batch covers cells first to first+n-1; first = 1 with two
                                 // captions records "cell 1" and "cell 2".
                                 got.events << QStringLiteral("cell %1").arg(first + i);
                                 got.captions << captions[i];
                                 got.cellLevels << grayAtCentre(pictures[i]);
                             }
                         });
        QObject::connect(loader.get(), &StudyLoader::imagesFinished, &context,
                         [this](bool completed) { got.finished << completed; });
    }

    // openStudies fills the data module's queries for the patient, then openStudy starts the load.
    // EXPECT rather than ASSERT lets the opening be returned for checking even when the load never
    // ends.
    StudyOpening openAndLoad(const QString& patientId)
    {
        stack().openStudies(patientId);
        StudyOpening o = loader->openStudy();
        EXPECT_TRUE(o.ok()) << o.error.toStdString();
        EXPECT_TRUE(waitFor([this] { return !got.finished.isEmpty(); })) << "load did not end";
        return o;
    }

    // A tolerance of three gray levels: 88 counts as 90, 86 does not.
    static bool near(int level, int expected) { return qAbs(level - expected) <= 3; }

    // Declared before loader, so it is destroyed after it.
    QObject context;
    std::unique_ptr<StudyLoader> loader;
    Delivery got;
};

// Ids 5 (c), 9 (a) and 7 (b): newest first is a, b, c, so cells hold levels 90, 130, 50 and the
// full image is a's 90.
TEST_F(StudyLoad, CellsFollowTheImageListNewestFirstAndTheFullImageIsFetchedBeforeAnyThumbnail)
{
    WebPictures pics(QStringLiteral("order"));
    const QString p = pics.prefix();
    // Inserted out of id order, so file name order, insert order and id order all differ.
    pics.putImage(p + QStringLiteral("c.dcm"), 50);
    pics.putImage(p + QStringLiteral("a.dcm"), 90);
    pics.putImage(p + QStringLiteral("b.dcm"), 130);
    stack().addImageRow(5, p + QStringLiteral("c.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"), QStringLiteral("CHEST"));
    stack().addImageRow(9, p + QStringLiteral("a.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"), QStringLiteral("CHEST"));
    stack().addImageRow(7, p + QStringLiteral("b.dcm"), QStringLiteral("P1"), QStringLiteral("04/15/2024"), QStringLiteral("CHEST"));
    // Same patient, other study: not part of this load.
    stack().addImageRow(12, p + QStringLiteral("z.dcm"), QStringLiteral("P1"), QStringLiteral("01/02/2023"), QStringLiteral("HAND"),
                        QStringLiteral("dates = '2023-01-02'"));
    // This row gives the facility title and fax, read back as "Doc facility: Clinic A" and
    // "555-0100".
    stack().db.exec(QStringLiteral("insert into docinfo (docname, title, fax) values ('Dr Who', 'Clinic A', '555-0100');"));

    // Only web requests logged after this point count as this load's.
    const qint64 log = webLogSize();
    const StudyOpening o = openAndLoad(QStringLiteral("P1"));

    // Each ".dcm" name is requested as ".jpg".
    EXPECT_EQ(o.jpegNames, QStringList({p + "a.jpg", p + "b.jpg", p + "c.jpg"}));
    EXPECT_EQ(o.docFacility.value_or("?"), QStringLiteral("Doc facility: Clinic A"));
    EXPECT_EQ(o.doctorFax.value_or("?"), QStringLiteral("555-0100"));
    EXPECT_EQ(o.docId.value_or("?"), QStringLiteral("17"));
    EXPECT_FALSE(o.reportingRadiologistId.has_value()) << "a Radiologist keeps the own id";
    // The opening and PatientInfoQ both point at the newest row, a.
    EXPECT_EQ(o.imageRowFile.value_or("?"), p + QStringLiteral("a.dcm"));
    EXPECT_EQ(stack().dm.PatientInfoQ.text(QStringLiteral("filename")), p + QStringLiteral("a.dcm"));

    EXPECT_EQ(got.events, QStringList({"full", "cell 0", "cell 1", "cell 2"}));
    EXPECT_TRUE(near(got.fullLevel, 90)) << got.fullLevel;
    // A caption is the thumbnail name, "_" plus the name with ".xyz".
    EXPECT_EQ(got.captions, QStringList({"_" + p + "a.xyz", "_" + p + "b.xyz", "_" + p + "c.xyz"}));
    ASSERT_EQ(got.cellLevels.size(), 3);
    EXPECT_TRUE(near(got.cellLevels[0], 90) && near(got.cellLevels[1], 130) && near(got.cellLevels[2], 50))
        << got.cellLevels[0] << " " << got.cellLevels[1] << " " << got.cellLevels[2];
    EXPECT_EQ(got.finished, QList<bool>({true}));
    // recNo counts from 0, so 2 is the third and last row.
    EXPECT_EQ(stack().dm.ImagesListQ.recNo(), 2) << "the image list ends on its last row, as the strip does";

    QStringList gets;
    // The predicate stores the last snapshot in gets, so the count is checked after the wait ends
    // either way.
    waitFor([&] { return (gets = webGetsSince(log, p)).size() >= 4; }, 3000);
    ASSERT_EQ(gets.size(), 4) << gets.join(' ').toStdString();
    // The full image is the first request; the thumbnails may go out in any order, hence the sort.
    EXPECT_EQ(gets[0], "/xray/dicom/" + p + "a.jpg");
    QStringList thumbs = gets.mid(1);
    thumbs.sort();
    EXPECT_EQ(thumbs, QStringList({"/xray/dicom/_" + p + "a.jpg", "/xray/dicom/_" + p + "b.jpg", "/xray/dicom/_" + p + "c.jpg"}));
}

// The expected request name and caption for one stored name.
struct NameCase
{
    const char* filename; // after the prefix
    const char* jpeg;
    const char* caption;
};
// Lets gtest print the stored name for a failing case instead of raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.filename;
}


class ImageNameCases : public StudyLoad, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(ImageNameCases, RequestsAndCaptionUseTheNameAsTheRulesTurnIt)
{
    const NameCase& c = GetParam();
    WebPictures pics(QStringLiteral("names"));
    const QString p = pics.prefix();
    const QString filename = p + QString::fromLatin1(c.filename);
    pics.putImage(filename, 100);
    stack().addImageRow(1, filename, QStringLiteral("P9"), QStringLiteral("01/01/2024"), QStringLiteral("KNEE"));

    const qint64 log = webLogSize();
    const StudyOpening o = openAndLoad(QStringLiteral("P9"));

    EXPECT_EQ(o.jpegNames, QStringList({p + QString::fromLatin1(c.jpeg)}));
    EXPECT_EQ(got.captions, QStringList({"_" + p + QString::fromLatin1(c.caption)}));
    EXPECT_TRUE(near(got.fullLevel, 100)) << got.fullLevel;
    ASSERT_EQ(got.cellLevels.size(), 1);
    EXPECT_TRUE(near(got.cellLevels[0], 100)) << got.cellLevels[0];
    QStringList gets;
    waitFor([&] { return (gets = webGetsSince(log, p)).size() >= 2; }, 3000);
    EXPECT_EQ(gets, QStringList({"/xray/dicom/" + p + QString::fromLatin1(c.jpeg),
                                 "/xray/dicom/_" + p + QString::fromLatin1(c.jpeg)}));
}

// Lower-case ".dcm" is turned every time it appears ("twice.dcm.dcm" to "twice.jpg.jpg");
// upper-case ".DCM" stays as stored, and underscores in the name are left alone.
INSTANTIATE_TEST_SUITE_P(StoredNames, ImageNameCases,
                         ::testing::Values(NameCase{"plain.dcm", "plain.jpg", "plain.xyz"},
                                           NameCase{"CAPS.DCM", "CAPS.DCM", "CAPS.DCM"},
                                           NameCase{"has_own_under_scores.dcm", "has_own_under_scores.jpg",
                                                    "has_own_under_scores.xyz"},
                                           NameCase{"twice.dcm.dcm", "twice.jpg.jpg", "twice.xyz.xyz"}));

// One web fault: kind and ms are passed to setWebFault; onFullImage picks the full image of row 0
// over the thumbnail of row 1.
struct FaultCase
{
    const char* kind;
    int ms;
    bool onFullImage;
    bool cellHasPicture; // for the faulted thumbnail
};
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.kind << (c.onFullImage ? " on the full image" : " on a thumbnail");
}


class ThumbnailFaults : public StudyLoad, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(ThumbnailFaults, EveryImageRowStillGetsItsCellInOrder)
{
    const FaultCase& c = GetParam();
    // The prefix carries kind and target, e.g. "fault404t", so no two cases share picture names.
    WebPictures pics(QStringLiteral("fault%1%2").arg(QString::fromLatin1(c.kind)).arg(c.onFullImage ? "f" : "t"));
    const QString p = pics.prefix();
    for (int i = 0; i < 3; ++i) {
        // Files 0, 1, 2 get levels 40, 80, 120 and ids 10, 9, 8, so newest first is 0, 1, 2 and
        // the full image is file 0.
        pics.putImage(p + QStringLiteral("%1.dcm").arg(i), 40 + 40 * i);
        stack().addImageRow(10 - i, p + QStringLiteral("%1.dcm").arg(i), QStringLiteral("PF"), QStringLiteral("02/02/2024"),
                            QStringLiteral("SPINE"));
    }
    // Faults stay on these one-off names; other suites' switches are left alone.
    const QString target = c.onFullImage ? "/xray/dicom/" + p + "0.jpg" : "/xray/dicom/_" + p + "1.jpg";
    // The test stops if the switch is not accepted, since the checks below would then prove
    // nothing.
    ASSERT_TRUE(setWebFault(target, QString::fromLatin1(c.kind), c.ms));

    openAndLoad(QStringLiteral("PF"));

    EXPECT_EQ(got.events, QStringList({"full", "cell 0", "cell 1", "cell 2"}));
    EXPECT_EQ(got.captions, QStringList({"_" + p + "0.xyz", "_" + p + "1.xyz", "_" + p + "2.xyz"}));
    EXPECT_EQ(got.finished, QList<bool>({true}));
    ASSERT_EQ(got.cellLevels.size(), 3);
    // A faulted full image arrives without a picture (-1) while the thumbnails, cell 1 at 80
    // included, still come.
    if (c.onFullImage) {
        EXPECT_EQ(got.fullLevel, -1) << "a failed full-size image leaves the view blank";
        EXPECT_TRUE(near(got.cellLevels[1], 80));
    } else {
        EXPECT_TRUE(near(got.fullLevel, 40));
        // Only the slow case, 600 ms, still brings its picture; the other faults leave cell 1
        // without one (-1).
        if (c.cellHasPicture)
            EXPECT_TRUE(near(got.cellLevels[1], 80)) << got.cellLevels[1];
        else
            EXPECT_EQ(got.cellLevels[1], -1);
    }
    // The cells around the fault are not affected.
    EXPECT_TRUE(near(got.cellLevels[0], 40) && near(got.cellLevels[2], 120));
}

// Names such as "404_thumb" and "404_full"; the suffix keeps the two 404 and the two notjpeg cases
// apart.
INSTANTIATE_TEST_SUITE_P(WebServerSwitches, ThumbnailFaults,
                         ::testing::Values(FaultCase{"404", 0, false, false}, FaultCase{"500", 0, false, false},
                                           FaultCase{"truncate", 0, false, false},
                                           FaultCase{"notjpeg", 0, false, false}, FaultCase{"slow", 600, false, true},
                                           FaultCase{"404", 0, true, true}, FaultCase{"notjpeg", 0, true, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.kind) + (info.param.onFullImage ? "_full" : "_thumb");
                         });

TEST_F(StudyLoad, ANewerLoadWinsAndNothingOfTheOlderFollows)
{
    WebPictures pics(QStringLiteral("race"));
    const QString p = pics.prefix();
    // More slow thumbnails than connections: left running, they would hold every connection.
    constexpr int kOld = 8;
    // Each old thumbnail answers only after 2.5 s.
    constexpr int kSlowMs = 2500;
    for (int i = 0; i < kOld; ++i) {
        pics.putImage(p + QStringLiteral("old%1.dcm").arg(i), 60);
        stack().addImageRow(20 + i, p + QStringLiteral("old%1.dcm").arg(i), QStringLiteral("PA"), QStringLiteral("03/03/2024"),
                            QStringLiteral("OLD"));
        ASSERT_TRUE(setWebFault("/xray/dicom/_" + p + QStringLiteral("old%1.jpg").arg(i), QStringLiteral("slow"), kSlowMs));
    }
    for (int i = 0; i < 4; ++i) {
        pics.putImage(p + QStringLiteral("new%1.dcm").arg(i), 160);
        stack().addImageRow(40 + i, p + QStringLiteral("new%1.dcm").arg(i), QStringLiteral("PB"), QStringLiteral("03/03/2024"),
                            QStringLiteral("NEW"));
    }

    stack().openStudies(QStringLiteral("PA"));
    loader->openStudy();
    // Waiting for the old full image means its thumbnail requests have begun.
    ASSERT_TRUE(waitFor([this] { return got.fullLevel != -2; }));
    QElapsedTimer sinceOld;
    sinceOld.start();
    // An always-false predicate makes waitFor a plain 100 ms run of the event loop.
    waitFor([] { return false; }, 100); // the slow thumbnails are on the wire

    stack().openStudies(QStringLiteral("PB"));
    QElapsedTimer newer;
    newer.start();
    loader->openStudy();
    // Two finished signals: the old load's and the new one's.
    ASSERT_TRUE(waitFor([this] { return got.finished.size() == 2; }));
    // The new load must end within 1.5 s, well before the slow answers would free their
    // connections.
    EXPECT_LT(newer.elapsed(), kSlowMs - 1000) << "the older load's transfers must be stopped, not left on the connections";
    // Past the time the older answers would have come; they must not.
    waitFor([] { return false; }, int(qMax<qint64>(0, kSlowMs + 500 - sinceOld.elapsed())));

    // The old load reports false, the new one true.
    EXPECT_EQ(got.finished, QList<bool>({false, true}));
    EXPECT_EQ(got.events.count(QStringLiteral("full")), 2);
    // Only the four new thumbnails reach the cells; none of the eight old ones.
    ASSERT_EQ(got.captions.size(), 4) << got.captions.join(' ').toStdString();
    for (const QString& caption : got.captions)
        EXPECT_TRUE(caption.contains(QLatin1String("new"))) << caption.toStdString();
}

TEST_F(StudyLoad, ALoaderDestroyedMidLoadGoesAtOnceAndDeliversNothingMore)
{
    WebPictures pics(QStringLiteral("gone"));
    const QString p = pics.prefix();
    for (int i = 0; i < 3; ++i) {
        pics.putImage(p + QStringLiteral("%1.dcm").arg(i), 90);
        stack().addImageRow(60 + i, p + QStringLiteral("%1.dcm").arg(i), QStringLiteral("PG"), QStringLiteral("04/04/2024"),
                            QStringLiteral("GONE"));
        // Each thumbnail answers only after 1.5 s, so all are still running when the loader goes.
        ASSERT_TRUE(setWebFault("/xray/dicom/_" + p + QStringLiteral("%1.jpg").arg(i), QStringLiteral("slow"), 1500));
    }
    stack().openStudies(QStringLiteral("PG"));
    loader->openStudy();
    ASSERT_TRUE(waitFor([this] { return got.fullLevel != -2; }));
    waitFor([] { return false; }, 100);

    QElapsedTimer t;
    t.start();
    // Destroys the loader while its thumbnails are on the wire; this must take under 500 ms.
    loader.reset();
    EXPECT_LT(t.elapsed(), 500) << "running transfers must not hold up the window that closes";
    // Waits past the 1.5 s delay, so a thumbnail still delivered after destruction would show.
    waitFor([] { return false; }, 1800);
    EXPECT_EQ(got.events, QStringList({"full"}));
    EXPECT_TRUE(got.finished.isEmpty());
}

// expected is nullopt where the session's own id is kept.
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

TEST_P(ReportingRadiologist, OnlyAnExactTranscriptionistTakesTheStudysRadiologist)
{
    // Set after SetUp built the loader; the case expects openStudy to go by this value.
    stack().session.privilege = QString::fromLatin1(GetParam().privilege);
    // The extra assignment gives the study's row radiologistID 42, the id a transcriptionist
    // should take.
    stack().addImageRow(1, QStringLiteral("none.dcm"), QStringLiteral("PR"), QStringLiteral("05/05/2024"), QStringLiteral("HIP"),
                        QStringLiteral("radiologistID = 42"));
    stack().openStudies(QStringLiteral("PR"));
    // No pictures exist for this row; the test reads only the returned opening.
    const StudyOpening o = loader->openStudy(false);
    ASSERT_TRUE(o.ok()) << o.error.toStdString();
    EXPECT_EQ(o.reportingRadiologistId, GetParam().expected);
    EXPECT_EQ(o.docId.value_or("?"), QStringLiteral("17"));
    // No account for the referring doctor: an empty title and fax, not an error.
    EXPECT_EQ(o.docFacility.value_or("?"), QStringLiteral("Doc facility: "));
    EXPECT_EQ(o.doctorFax.value_or("?"), QString());
}

// The match is exact and case-sensitive: "transcriptionist" and an empty privilege both keep the
// own id.
INSTANTIATE_TEST_SUITE_P(Roles, ReportingRadiologist,
                         ::testing::Values(ReportingCase{"Transcriptionist", QStringLiteral("42")},
                                           ReportingCase{"Radiologist", std::nullopt},
                                           ReportingCase{"transcriptionist", std::nullopt},
                                           ReportingCase{"", std::nullopt}));

struct NumberCase
{
    const char* name;
    const char* stored;           // the rows' number before the load
    const char* concurrent;       // set by "another viewer" after the list was read; nullptr: none
    bool draws;                   // a number is taken from the counter
    const char* shown;            // nullptr: the drawn number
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
    // Every ANKLE row gets the same stored number.
    const QString stored = QStringLiteral("uniquenumber = %1").arg(sqlText(QString::fromLatin1(c.stored)));
    // Two studies; the current one is the older, second row, which must stay current.
    stack().addImageRow(1, QStringLiteral("n1.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"), QStringLiteral("ANKLE"), stored);
    stack().addImageRow(2, QStringLiteral("n2.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"), QStringLiteral("ANKLE"), stored);
    stack().addImageRow(3, QStringLiteral("n3.dcm"), QStringLiteral("PN"), QStringLiteral("06/01/2024"), QStringLiteral("ANKLE"), stored);
    stack().addImageRow(4, QStringLiteral("m1.dcm"), QStringLiteral("PN"), QStringLiteral("07/01/2024"), QStringLiteral("WRIST"),
                        QStringLiteral("dates = '2024-07-01'"));
    stack().openStudies(QStringLiteral("PN"));
    // One record per study: ANKLE and WRIST.
    Query& studies = stack().dm.WorklistQuery;
    ASSERT_EQ(studies.recordCount(), 2);
    // Record 1 is the older ANKLE study, which the draw must leave current.
    studies.moveTo(1);
    ASSERT_EQ(studies.text(QStringLiteral("exam")), QStringLiteral("ANKLE"));
    // Changes the table after the query was read, so the query still holds the old number.
    if (c.concurrent)
        stack().db.exec(QStringLiteral("update worklist set uniquenumber = %1 where exam = 'ANKLE';")
                            .arg(sqlText(QString::fromLatin1(c.concurrent))));

    // Each draw adds a row to getunumber, so the row count before and after gives the draws.
    const QString before = stack().db.query(QStringLiteral("select count(*) from getunumber"));
    QString error;
    ASSERT_TRUE(loader->drawStudyNumber(&error)) << error.toStdString();
    // The second call must find the number already set and not draw again.
    ASSERT_TRUE(loader->drawStudyNumber(&error)) << error.toStdString();
    const int drawn = stack().db.query(QStringLiteral("select count(*) from getunumber")).toInt() - before.toInt();
    EXPECT_EQ(drawn, c.draws ? 1 : 0) << "a second load must not draw again";

    // A drawn number is the newest id in getunumber.
    const QString expected = c.shown ? QString::fromLatin1(c.shown)
                                     : stack().db.query(QStringLiteral("select max(id) from getunumber"));
    // group_concat of distinct values gives one number only when all three ANKLE rows share it.
    EXPECT_EQ(stack().db.query(QStringLiteral("select group_concat(distinct uniquenumber) from worklist where exam = 'ANKLE'")),
              expected);
    EXPECT_EQ(stack().db.query(QStringLiteral("select uniquenumber from worklist where exam = 'WRIST'")), QString())
        << "another study of the patient is not numbered";
    EXPECT_EQ(studies.text(QStringLiteral("exam")), QStringLiteral("ANKLE")) << "the current study stays current";
    // The current record shows the number without being moved.
    EXPECT_EQ(studies.text(QStringLiteral("uniquenumber")), expected);
}

// In numberedMeanwhile the counter is drawn from once, yet the rows keep the 555 set by the other
// viewer.
INSTANTIATE_TEST_SUITE_P(Cases, StudyNumber,
                         ::testing::Values(NumberCase{"unnumbered", "", nullptr, true, nullptr},
                                           NumberCase{"numbered", "777", nullptr, false, "777"},
                                           NumberCase{"numberedMeanwhile", "", "555", true, "555"}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

} // namespace
