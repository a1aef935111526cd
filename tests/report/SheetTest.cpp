/*
 * Tests the report sheet from the worklist to the PDF: SheetBuilder reads a study's values, the
 * radiologist's signature and the study's pictures through the data module and web client,
 * layoutSheet lays that data on pages from the report template, and exportSheetPdf writes the
 * file. The fixture's build runs the first two steps with a new builder each call, and exportPdf
 * writes into the test's working folder, where the builder also keeps the signature database.
 * Checks read the PDF back for page sizes, text and images, and read the web server's log for the
 * pictures that were asked for.
 */
#include "ReportFixture.h"

#include "common/FailingDevice.h"
#include "common/PictureNames.h"
#include "common/Pictures.h"

#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"
#include "report/core/SignatureFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace talma::test {
namespace {

using report::SheetBuilder;
using report::SheetData;
using report::SheetDocument;

class SheetTest : public ReportFixture
{
protected:
    // A new builder per call, so nothing held by a builder carries over between builds.
    SheetDocument build(const report::ReportStudy& study, bool withImages)
    {
        SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
        const SheetData data = builder.build(study, withImages);
        lastFetchedSignature = builder.signatureFetched();
        return report::layoutSheet(report::reportSheetTemplate(), data);
    }
    // A failed export counts as a failed EXPECT and the path is still returned, so the later
    // checks run and report too.
    QString exportPdf(const SheetDocument& doc, const QString& file = QStringLiteral("sheet.pdf"))
    {
        const QString path = QDir(workDir()).filePath(file);
        QString error;
        EXPECT_TRUE(report::exportSheetPdf(doc, path, &error)) << error.toStdString();
        return path;
    }
    QString signaturePath() const { return QDir(workDir()).filePath(report::signatureFileName()); }
    bool lastFetchedSignature = false;
};

TEST_F(SheetTest, VariablesAreReadOnceAndAnsweredWithoutRegardToLetterCase)
{
    // The referring doctor's row is found by name and the reader's by id 7; they answer
    // docfacility and facility below.
    db().exec(QStringLiteral(
        "insert into docinfo (id, docname, title) values (41, 'Dr Referring', 'Harbor Clinic'), "
        "(7, 'Dr Reader 7', 'Reading Room B')"));
    const auto study =
        addStudy(QStringLiteral("V1"), QStringLiteral("7"), {}, QStringLiteral("<p>Lungs &amp; heart</p>"),
                 QStringLiteral("<b>No acute</b> finding"));
    SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
    SheetData data;
    data.study = study;
    // Reads only the values, with no signature or pictures, and leaves no messages when every
    // value is found.
    builder.readValues(data);
    EXPECT_TRUE(data.messages.isEmpty()) << data.messages.join(QLatin1Char('\n')).toStdString();

    const struct
    {
        const char* name;
        // Unset when the builder knows no such name.
        std::optional<QString> value;
    } cases[] = {
        {"resultat", QStringLiteral("Lungs & heart")},
        {"RESULTAT", QStringLiteral("Lungs & heart")},
        {"Impression1", QStringLiteral("No acute finding")},
        {"exam1", QStringLiteral("CHEST 2 VIEWS")},
        {"examreason", QStringLiteral("Cough")},
        {"mytimestamp", QStringLiteral("Signed 04/16/2024 10:00")},
        {"docfacility", QStringLiteral("Harbor Clinic")},
        {"facility", QStringLiteral("Reading Room B")},
        {"nosuchname", std::nullopt},
    };
    // Names answer in any letter case, and stored HTML answers as plain text: "<p>Lungs &amp;
    // heart</p>" gives "Lungs & heart"; "Impression1" answers the impression and "exam1" the exam.
    for (const auto& c : cases)
        EXPECT_EQ(data.variable(QLatin1String(c.name)), c.value) << c.name;
}

TEST_F(SheetTest, UnknownVariableOfTheTemplatePrintsEmptyAndIsReported)
{
    report::SheetTemplate t = report::reportSheetTemplate();
    // The template's first object becomes a variable of a name the empty SheetData does not have.
    t.objects[0].kind = report::ObjectKind::Variable;
    t.objects[0].content = QStringLiteral("notavariable");
    SheetData data;
    const SheetDocument doc = report::layoutSheet(t, data);
    EXPECT_TRUE(doc.messages.contains(QStringLiteral("Unknown variable: notavariable")));
    for (const auto& text : doc.pages[0].texts)
        EXPECT_NE(text.text, QStringLiteral("TALMA"));
}

TEST_F(SheetTest, PagesAndPaperFollowTheImagesOfTheStudy)
{
    // A signature for radiologist 7 is stored first, so the builds find the file already present.
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // Page sizes in PDF points: A4 is 595 wide and Letter 612, so the width alone tells the papers
    // apart.
    constexpr QSizeF a4(595, 842), letter(612, 792);
    const struct
    {
        int images;
        QList<QSizeF> pages;
    } cases[] = {
        // The study's one row has no file name: it still is an image row, with its page.
        {0, {a4, a4}},
        {1, {a4, a4}},
        {12, {a4, a4, a4, a4, letter, letter, letter, letter, letter, letter, letter}},
    };
    // Each count gets its own patient, P0, P1 and P12. One report page comes before the image
    // pages, which stop at ten: 12 images give 1 + 10 = 11 pages, the first four A4 and the rest
    // Letter.
    for (const auto& c : cases) {
        const QString patient = QStringLiteral("P%1").arg(c.images);
        QStringList names;
        for (int i = 1; i <= c.images; ++i) {
            names.append(name(QStringLiteral("%1_%2.dcm").arg(patient).arg(i)));
            // The twelfth image alone is wide.
            putPicture(names.last(), i == 12 ? flatPicture(90, 40, 200) : flatPicture(40, 60, 10 * i));
        }
        const QString pdf = exportPdf(build(addStudy(patient, QStringLiteral("7"), names), true));
        const QList<QSizeF> sizes = pdfPageSizes(pdf);
        ASSERT_EQ(sizes.size(), c.pages.size()) << c.images << " images";
        for (int i = 0; i < sizes.size(); ++i)
            EXPECT_NEAR(sizes[i].width(), c.pages[i].width(), 1) << "page " << i + 1;
        if (c.images == 12) {
            // Every page's text and paper, the wide last image page included.
            EXPECT_TRUE(matchesGolden(pdf, QStringLiteral("report"),
                                      QStringLiteral("twelve-images-last-page"),
                                      {{name(QString()), QStringLiteral("{run}")}}));
            const QList<PdfImage> images = pdfImages(pdf);
            ASSERT_FALSE(images.isEmpty());
            // The last page, 11, shows the twelfth image, the only one 90 wide, in gray.
            EXPECT_EQ(images.last().page, 11);
            EXPECT_EQ(images.last().width, 90);
            EXPECT_EQ(images.last().color, QStringLiteral("gray"));
        }
    }
}

// The study list hands over the exam cut to 255 characters; the sheet still finds the study's
// texts and images by it, and none of another study of the same day.
TEST_F(SheetTest, AStudyWithAnExamBeyondTheListsCutKeepsItsTextsAndImagePages)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // Each repeat is 44 characters, so the exam is 308 long, beyond the cut at 255.
    const QString longExam = QStringLiteral("MRI LUMBAR SPINE WITHOUT AND WITH CONTRAST; ").repeated(7);
    const QStringList own = {name(QStringLiteral("long1.dcm")), name(QStringLiteral("long2.dcm"))};
    const QString other = name(QStringLiteral("other1.dcm"));
    for (const QString& n : own)
        putPicture(n, flatPicture(40, 60, 100));
    putPicture(other, flatPicture(70, 35, 100));
    report::ReportStudy study =
        addStudy(QStringLiteral("LX"), QStringLiteral("7"), own, QStringLiteral("Disc bulge at L4-L5."));
    // Only the first study's rows exist yet, so only they take the long exam; the second study,
    // added after, keeps the shorter exam on the same patient and day.
    db().exec(QStringLiteral("update worklist set exam=%1 where patientid='LX'").arg(sqlText(longExam)));
    addStudy(QStringLiteral("LX"), QStringLiteral("7"), {other}, QStringLiteral("Other study."));
    // The key is rebuilt from the long exam, as the study list would hand it over.
    study.key = StudyKey::of(study.key.patientId, study.key.dos, longExam);

    SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
    const SheetData data = builder.build(study, true);
    // The sheet shows the whole exam, not a cut one.
    EXPECT_EQ(data.values.value(QStringLiteral("exam1")), longExam);
    EXPECT_EQ(data.values.value(QStringLiteral("resultat")), QStringLiteral("Disc bulge at L4-L5."));
    const QString pdf = exportPdf(report::layoutSheet(report::reportSheetTemplate(), data));
    QList<int> widths;
    for (const PdfImage& image : pdfImages(pdf))
        widths.append(image.width);
    EXPECT_EQ(widths, QList<int>({80, 40, 40})) << "the signature, then one page per image of the study";
}

TEST_F(SheetTest, ImagesAreFetchedUnderTheirJpegNamesAndOnlyWhenTheyShow)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    QStringList names;
    for (int i = 1; i <= 11; ++i)
        names.append(name(QStringLiteral("n%1.dcm").arg(i)));
    // A doubled extension and a capital one: the requests show "twice.dcm.dcm" asked as
    // "twice.jpg.jpg", while "capital.DCM" is asked under its own name.
    names[0] = name(QStringLiteral("twice.dcm.dcm"));
    names[1] = name(QStringLiteral("capital.DCM"));
    for (const QString& n : names)
        putPicture(n, flatPicture(30, 30, 90));
    // The log's size before the build marks where its requests start.
    const qint64 log = webLogSize();
    const SheetDocument doc = build(addStudy(QStringLiteral("N1"), QStringLiteral("7"), names), true);
    // Eleven images give ten image pages.
    EXPECT_EQ(doc.imagePageCount(), 10);

    const QString requests = webLogSince(log).join(QLatin1Char('\n'));
    EXPECT_TRUE(requests.contains(QStringLiteral("/dicom/") + name(QStringLiteral("twice.jpg.jpg"))));
    EXPECT_TRUE(requests.contains(QStringLiteral("/dicom/") + name(QStringLiteral("capital.DCM"))));
    // The tenth image would only be replaced by the eleventh on the last page.
    EXPECT_FALSE(requests.contains(QStringLiteral("/dicom/") + name(QStringLiteral("n10.jpg"))));
    EXPECT_TRUE(requests.contains(QStringLiteral("/dicom/") + name(QStringLiteral("n11.jpg"))));
}

// The image pages take every name of the table as the other picture paths do: a refused name is
// never asked for and its page goes without a picture, an odd one fetches its own file,
// percent-encoded.
TEST_F(SheetTest, ImagePagesAskForEachNameAsTheRulesTurnIt)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // Pictures for this test go under their own prefix; each entry of pictureNames gives a stored
    // name, the JPEG name it turns into and the name asked for, if any.
    WebFiles pics(QStringLiteral("sheetnames"));
    const QString p = pics.prefix();
    SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
    int patient = 0;
    for (const PictureName& c : pictureNames()) {
        SCOPED_TRACE(c.filename);
        const QString filename = PictureName::expand(c.filename, p);
        // Only a name the rules ask for has a picture on the server.
        if (c.requested)
            pics.putImage(filename, 150, false);
        const qint64 log = webLogSize();
        // A new patient per entry keeps each build to its one image row.
        const SheetData data = builder.build(
            addStudy(QStringLiteral("PN%1").arg(++patient), QStringLiteral("7"), {filename}), true);
        ASSERT_EQ(data.images.size(), 1);
        EXPECT_EQ(data.images[0].name, PictureName::expand(c.jpeg, p));
        EXPECT_EQ(data.images[0].picture.isNull(), !c.requested);
        // A requested name costs exactly one request under /xray/dicom/, in its expanded form; any
        // other costs none.
        EXPECT_EQ(pictureGetsSince(log, c.requested ? 1 : 0, p),
                  c.requested
                      ? QStringList{QStringLiteral("/xray/dicom/") + PictureName::expand(c.requested, p)}
                      : QStringList{});
    }
}

TEST_F(SheetTest, AnImageThatCannotBeHadKeepsItsPageWithItsNameAndNoOtherPicture)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    const QStringList names{name(QStringLiteral("ok.dcm")), name(QStringLiteral("gone.dcm"))};
    putPicture(names[0], flatPicture(50, 50, 120));
    putPicture(names[1], flatPicture(50, 50, 120));
    // An earlier sheet had a picture on that page.
    exportPdf(build(addStudy(QStringLiteral("E0"), QStringLiteral("7"), names), true));
    // From now on the first study's first picture answers 404; the names are the same as in the
    // earlier build.
    ASSERT_TRUE(
        setWebFault(QStringLiteral("/xray/dicom/") + name(QStringLiteral("ok.jpg")), QStringLiteral("404")));

    const QString pdf = exportPdf(build(addStudy(QStringLiteral("E1"), QStringLiteral("7"), names), true));
    // One report page and two image pages: the page of the missing picture stays.
    EXPECT_EQ(pdfPageSizes(pdf).size(), 3);
    EXPECT_TRUE(pdfText(pdf, 2, 2).contains(QStringLiteral("Image not available: ") +
                                            name(QStringLiteral("ok.jpg"))));
    // Page 2 belongs to the first name, the newest image, since it got the highest id; no picture
    // of any kind shows there.
    for (const PdfImage& image : pdfImages(pdf))
        EXPECT_NE(image.page, 2) << "page 2 shows a picture";
}

// Every image row has its page: one without a file name gets the frame that says the image is
// not there, and nothing is asked of the web server for it.
TEST_F(SheetTest, AnImageRowWithoutAFileNameGetsItsPageSayingSo)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    const QStringList names{name(QStringLiteral("named.dcm")), QString()};
    putPicture(names[0], flatPicture(50, 50, 120));
    // Counted from here, the build asks the server for the named picture only.
    const qint64 log = webLogSize();
    const QString pdf = exportPdf(build(addStudy(QStringLiteral("N1"), QStringLiteral("7"), names), true));
    ASSERT_EQ(pdfPageSizes(pdf).size(), 3);
    // Page 2 holds the named picture, page 3 the empty name.
    EXPECT_FALSE(pdfText(pdf, 2, 2).contains(QStringLiteral("Image not available")));
    // The name is empty, so the frame reads "Image not available:" and nothing after it.
    EXPECT_TRUE(pdfText(pdf, 3, 3).contains(QStringLiteral("Image not available:")));
    for (const PdfImage& image : pdfImages(pdf))
        EXPECT_NE(image.page, 3) << "the page without a file shows a picture";
    EXPECT_EQ(webLogSince(log).filter(QStringLiteral("/xray/dicom/")).size(), 1) << "only the named image";
}

TEST_F(SheetTest, LongResultsContinueOnFurtherPagesAndAreNeverCut)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    QStringList words;
    // 1500 words, "w0001" to "w1500", padded to four digits so each word has its own text, then
    // one 131-character word with no break in it.
    for (int i = 1; i <= 1500; ++i)
        words.append(QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0')));
    words.append(QStringLiteral("Unbreakable") + QString(120, QLatin1Char('x')));
    const auto study = addStudy(QStringLiteral("L1"), QStringLiteral("7"), {}, words.join(QLatin1Char(' ')),
                                QStringLiteral("impression-after-results"));
    const SheetDocument doc = build(study, false);
    // The results need more than two report pages.
    EXPECT_GT(doc.reportPageCount(), 2);
    const QString pdf = exportPdf(doc);

    QString text = pdfText(pdf);
    // Whitespace is stripped, so line and page breaks do not matter: the joined words match only
    // if each is printed whole and in order.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    QString expected = words.join(QString());
    EXPECT_TRUE(text.contains(expected)) << "the results text is not printed whole and in order";
    EXPECT_GT(text.indexOf(QStringLiteral("impression-after-results")), text.indexOf(expected));
    // The time stamp from the worklist row, with its spaces stripped.
    EXPECT_TRUE(text.contains(QStringLiteral("Signed04/16/202410:00")));
    // Where each page breaks, and that every continuation page keeps its head and foot.
    EXPECT_TRUE(matchesGolden(pdf, QStringLiteral("report"), QStringLiteral("long-results-not-cut")));
}

// A report typed as paragraphs prints them on lines of their own: findings never run together.
TEST_F(SheetTest, ParagraphsAndLineBreaksOfTheReportPrintOnTheirOwnLines)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // The results put CR LF between paragraphs and a <br> inside one; the impression starts with
    // an empty paragraph and holds a second empty one.
    const auto study = addStudy(
        QStringLiteral("PL1"), QStringLiteral("7"), {},
        QStringLiteral("<p>Lungs: first finding</p>\r\n<p>Second finding<br>third line</p>"),
        QStringLiteral(
            "<p style=\"-qt-paragraph-type:empty;\"><br /></p><p>Impression one</p><p></p><p>two</p>"));
    const QString pdf = exportPdf(build(study, false));
    QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    const QString text = lines.join(QLatin1Char('\n'));
    // The reader of the PDF leaves out an empty line's gap; the conversion's own cases hold it.
    for (const char* run : {"Lungs: first finding\nSecond finding\nthird line", "Impression one\ntwo"})
        EXPECT_TRUE(text.contains(QLatin1String(run))) << run << "\n" << text.toStdString();
}

// A write that fails part-way (a full disk) is reported, and the name keeps the earlier sheet
// whole: no part of the new one shows under it, and no temporary file is left beside it.
TEST_F(SheetTest, AWriteThatFailsPartWayLeavesTheEarlierFileWhole)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // The earlier sheet, for W0, is written under the name the failing writes will target.
    const QString path = exportPdf(build(addStudy(QStringLiteral("W0"), QStringLiteral("7")), false),
                                   QStringLiteral("report.pdf"));
    auto contents = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray earlier = contents();
    ASSERT_FALSE(earlier.isEmpty());
    // Hidden files are listed too, so a temporary file left behind under a dot-name would show.
    const QStringList filesBefore = QDir(workDir()).entryList(QDir::Files | QDir::Hidden);
    const SheetDocument doc = build(addStudy(QStringLiteral("W1"), QStringLiteral("7")), false);
    // Gives exportSheetPdf a device factory that wraps the target file in a FailingDevice with the
    // given byte budget.
    auto failingAfter = [](qint64 budget) {
        return [budget](QIODevice& file) -> std::unique_ptr<QIODevice> {
            return std::make_unique<FailingDevice>(file, budget);
        };
    };

    // Three budgets: 0, 1000 bytes, and half the size of the earlier file.
    for (const qint64 budget : {qint64(0), qint64(1000), earlier.size() / 2}) {
        SCOPED_TRACE(budget);
        QString error;
        EXPECT_FALSE(
            report::exportSheetPdf(doc, path, &error, report::PdfImages::AsFetched, failingAfter(budget)));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
        // After each failed write the name still holds the earlier bytes and the folder the same
        // files.
        EXPECT_EQ(contents(), earlier);
        EXPECT_EQ(QDir(workDir()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }

    // With room enough the same path writes the new sheet.
    QString error;
    EXPECT_TRUE(
        report::exportSheetPdf(doc, path, &error, report::PdfImages::AsFetched, failingAfter(1 << 30)))
        << error.toStdString();
    EXPECT_TRUE(pdfText(path).contains(QStringLiteral("DOE^W1")));
}

TEST_F(SheetTest, SignatureFileIsFetchedOnlyWhenMissingAndOnlyKeptWhenWhole)
{
    // Radiologist 1 and no signature database written, so the first build has to fetch the file.
    const auto study = addStudy(QStringLiteral("S1"), QStringLiteral("1"));
    const QString fetchPath = QStringLiteral("/xray/") + report::signatureFileName();
    auto fetches = [&](qint64 from) { return webLogSince(from).filter(fetchPath).size(); };

    const struct
    {
        const char* fault;
    } broken[] = {{"truncate"}, {"500"}, {"notjpeg"}};
    for (const auto& c : broken) {
        // Each case breaks the answer to the signature file's request in its own way.
        ASSERT_TRUE(setWebFault(fetchPath, QLatin1String(c.fault)));
        const qint64 log = webLogSize();
        const SheetDocument doc = build(study, false);
        // Qt's network layer sends a request once more by itself when the connection closes
        // before it has read the answer's head, which a cut answer can race with.
        const int asked = fetches(log);
        EXPECT_TRUE(asked == 1 || (asked == 2 && QLatin1String(c.fault) == QLatin1String("truncate")))
            << c.fault << ": asked " << asked << " times";
        // Nothing is kept: neither the file nor any file whose name begins with its name.
        EXPECT_FALSE(QFileInfo::exists(signaturePath())) << c.fault;
        EXPECT_TRUE(QDir(workDir()).entryList({report::signatureFileName() + QLatin1Char('*')}).isEmpty())
            << c.fault << ": a temporary file is left";
        EXPECT_FALSE(doc.messages.isEmpty()) << c.fault;
        // The sheet still comes out with its one page.
        EXPECT_EQ(pdfPageSizes(exportPdf(doc)).size(), 1) << c.fault << ": the sheet was not written whole";
        // The break is cleared before the next case sets its own.
        ASSERT_TRUE(resetWebFaults());
    }

    qint64 log = webLogSize();
    build(study, false);
    // With a whole answer one fetch creates the file, and the next build finds it and fetches
    // none.
    EXPECT_EQ(fetches(log), 1);
    EXPECT_TRUE(QFileInfo::exists(signaturePath()));

    log = webLogSize();
    build(study, false);
    EXPECT_EQ(fetches(log), 0) << "a present file is fetched again";
}

TEST_F(SheetTest, MissingSignatureIsReportedAndTheSheetIsStillWritten)
{
    // Radiologist 8 has a row whose picture is null, and 99 has no row; both get the same message
    // and a one-page sheet without images.
    writeSignatures({{7, flatPicture(80, 30, 0)}, {8, QImage()}});
    for (const char* radiologist : {"99", "8"}) {
        const SheetDocument doc = build(
            addStudy(QStringLiteral("M") + QLatin1String(radiologist), QLatin1String(radiologist)), false);
        EXPECT_EQ(doc.messages, QStringList{QStringLiteral("No signature is stored for radiologist ") +
                                            QLatin1String(radiologist)});
        const QString pdf = exportPdf(doc);
        EXPECT_EQ(pdfPageSizes(pdf).size(), 1);
        EXPECT_TRUE(pdfImages(pdf).isEmpty());
    }
}

TEST_F(SheetTest, EachSheetOfALoopCarriesItsOwnRadiologistsSignature)
{
    // Two signatures told apart by width, 120 and 70.
    writeSignatures({{3, flatPicture(120, 40, 0)}, {6, flatPicture(70, 50, 0)}});
    const auto first = addStudy(QStringLiteral("B1"), QStringLiteral("3"));
    const auto second = addStudy(QStringLiteral("B2"), QStringLiteral("6"));
    const struct
    {
        report::ReportStudy study;
        int width;
    } cases[] = {{first, 120}, {second, 70}, {first, 120}};
    // One builder for all three sheets; the first study comes back third, so a signature kept from
    // the second build would show 70 wide instead of 120.
    SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
    for (const auto& c : cases) {
        const SheetDocument doc =
            report::layoutSheet(report::reportSheetTemplate(), builder.build(c.study, false));
        // Each sheet has its own file name.
        const QString pdf = exportPdf(doc, c.study.key.patientId + QStringLiteral(".pdf"));
        const QList<PdfImage> images = pdfImages(pdf);
        ASSERT_EQ(images.size(), 1) << c.study.key.patientId.toStdString();
        EXPECT_EQ(images[0].width, c.width) << c.study.key.patientId.toStdString();
        EXPECT_TRUE(pdfText(pdf).contains(c.study.patientName)) << c.study.key.patientId.toStdString();
    }
}

// The viewer and the editor build with one builder: a second build with images, run while the
// first waits for its pictures, leaves the first its own pictures, and the first returns.
TEST_F(SheetTest, TwoBuildsAtOnceEachReturnWithTheirOwnImagePages)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    const QStringList firstNames{name(QStringLiteral("both1.dcm")), name(QStringLiteral("both2.dcm"))};
    const QString secondName = name(QStringLiteral("inner1.dcm"));
    putPicture(firstNames[0], flatPicture(40, 60, 50));
    putPicture(firstNames[1], flatPicture(40, 60, 60));
    putPicture(secondName, flatPicture(70, 35, 200));
    const auto first = addStudy(QStringLiteral("TW1"), QStringLiteral("7"), firstNames);
    const auto second = addStudy(QStringLiteral("TW2"), QStringLiteral("7"), {secondName});
    // Slows the answer for the first study's second picture, so the first build is still waiting
    // when the timer fires.
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/") + name(QStringLiteral("both2.jpg")),
                            QStringLiteral("slow"), 800));

    SheetBuilder builder(*dm, *web, workDir(), settings.localDbPassword);
    SheetData inner;
    bool innerReturned = false;
    // Fires 150 ms in, from the event loop the first build runs while it waits, and builds the
    // second study on the same builder.
    QTimer::singleShot(150, [&] {
        inner = builder.build(second, true);
        innerReturned = true;
    });
    // A first build that lost its wait would never return: end every loop rather than hang.
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    // After 15000 ms the watchdog ends the loops and marks the test stuck.
    watchdog.start(15000);
    const SheetData outer = builder.build(first, true);
    watchdog.stop();
    resetWebFaults();

    ASSERT_FALSE(stuck) << "the first build never returned";
    ASSERT_TRUE(innerReturned);
    const struct
    {
        const char* what;
        const SheetData& data;
        QList<int> widths;
    } cases[] = {{"first", outer, {40, 40}}, {"second", inner, {70}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<int> widths;
        for (const report::SheetImage& image : c.data.images)
            widths.append(image.picture.width());
        EXPECT_EQ(widths, c.widths);
    }
}

} // namespace
} // namespace talma::test
