/*
 * Checks how exported files and pictures get their names: pdfFileName builds a report PDF's name
 * from exam and date, PdfNames hands out such names so that none repeat and long ones are
 * shortened, and imageFilePath and images::pictureUrl turn a stored picture name into a path or
 * URL inside the images folder, or refuse it. Each test walks a case table under SCOPED_TRACE so a
 * failure names its input.
 */
#include "media/core/ImagePaths.h"

#include "data/ImageNames.h"
#include "media/core/PdfNames.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace talma::media {
namespace {

TEST(PdfNamesTest, ExamAndDateMakeTheFileName)
{
    // In the exam, "/" and "\" become "_" while ":" and "*" stay; slashes in the date become "-",
    // and an empty exam still leaves the "_" before the date.
    struct Case
    {
        const char* exam;
        const char* dos;
        const char* file;
    } const cases[] = {
        {"CHEST 2/3 VIEWS", "01/02/2008", "CHEST 2_3 VIEWS_01-02-2008.pdf"},
        {"HAND\\WRIST L", "3/4/2021", "HAND_WRIST L_3-4-2021.pdf"},
        {"KNEE: 2 views *", "2021-03-04", "KNEE: 2 views *_2021-03-04.pdf"},
        {"", "01/02/2008", "_01-02-2008.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exam);
        EXPECT_EQ(pdfFileName(QString::fromUtf8(c.exam), QString::fromUtf8(c.dos)),
                  QString::fromUtf8(c.file));
    }
}

TEST(PdfNamesTest, CollidingStudiesGetNumberedNamesInsteadOfOverwriting)
{
    PdfNames names;
    EXPECT_EQ(names.take(QStringLiteral("CHEST 2/3 VIEWS"), QStringLiteral("01/02/2008")),
              QStringLiteral("CHEST 2_3 VIEWS_01-02-2008.pdf"));
    // "/" and "_" meet in one name; letter case does not tell files apart on a CD either.
    EXPECT_EQ(names.take(QStringLiteral("CHEST 2_3 VIEWS"), QStringLiteral("01/02/2008")),
              QStringLiteral("CHEST 2_3 VIEWS_01-02-2008 (2).pdf"));
    // This name matches the first two once "\" becomes "_" and case is ignored, so it gets "(3)"
    // but keeps its own lowercase letters.
    EXPECT_EQ(names.take(QStringLiteral("chest 2\\3 views"), QStringLiteral("01/02/2008")),
              QStringLiteral("chest 2_3 views_01-02-2008 (3).pdf"));
    // After reset no name counts as taken, so the first name comes back unnumbered.
    names.reset();
    EXPECT_EQ(names.take(QStringLiteral("CHEST 2/3 VIEWS"), QStringLiteral("01/02/2008")),
              QStringLiteral("CHEST 2_3 VIEWS_01-02-2008.pdf"));
}

TEST(PdfNamesTest, LongExamIsShortenedOnACharacterBoundaryKeepingDateAndEnding)
{
    // Two-byte letters and a four-byte sign, so a cut by bytes would land inside a character.
    const QString exam =
        QString(200, QChar(0x00e9)) + QString::fromUtf8("\xf0\x9f\xa9\xbb") + QString(50, QLatin1Char('x'));
    PdfNames names;
    // The second take of the same exam must be numbered, so both the plain and the " (2)" ending
    // are checked against the byte limit.
    for (const QString& name :
         {names.take(exam, QStringLiteral("01/02/2008")), names.take(exam, QStringLiteral("01/02/2008"))}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = name.toUtf8();
        EXPECT_LE(bytes.size(), kMaxFileNameBytes);
        // A cut on a character boundary can leave at most three bytes of the limit unused, the
        // tail of one four-byte character.
        EXPECT_GE(bytes.size(), kMaxFileNameBytes - 3);
        // Decoding and re-encoding gives the same bytes only if no character was split.
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
        EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
        // The cut falls at the end of the exam, so its first 100 letters survive.
        EXPECT_TRUE(name.startsWith(exam.left(100)));
        EXPECT_TRUE(name.endsWith(QStringLiteral("_01-02-2008.pdf")) ||
                    name.endsWith(QStringLiteral("_01-02-2008 (2).pdf")));
    }
}

TEST(ImagePathsTest, NamesStayInsideTheImagesFolder)
{
    const QString folder = QStringLiteral("/cd/images");
    struct Case
    {
        const char* name;
        // Only names that stay below the folder pass: "..a.jpg" is kept because ".." is only part
        // of a segment, while "..", ".", empty segments, backslashes, absolute paths and control
        // characters are refused.
        const char* path; // nullptr: refused
    } const cases[] = {
        {"a.jpg", "/cd/images/a.jpg"},
        {"_a.jpg", "/cd/images/_a.jpg"},
        {"2024/ct/a b.jpg", "/cd/images/2024/ct/a b.jpg"},
        {"..a.jpg", "/cd/images/..a.jpg"},
        {"../../evil.jpg", nullptr},
        {"sub/../../evil.jpg", nullptr},
        {"/tmp/x.jpg", nullptr},
        {"..\\evil.jpg", nullptr},
        {"a\\b.jpg", nullptr},
        {"sub//a.jpg", nullptr},
        {"./a.jpg", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"a\nb.jpg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = imageFilePath(folder, QString::fromUtf8(c.name));
        if (c.path)
            EXPECT_EQ(path.value_or(QStringLiteral("(refused)")), QString::fromUtf8(c.path));
        else
            EXPECT_FALSE(path.has_value()) << path->toStdString();
    }
}

// Every path that fetches a picture takes its address from one place: a name that could leave the
// images folder gets none, any other is encoded as one path below it.
TEST(ImagePathsTest, NamesAreEncodedAsOnePathOfTheImagesFolderOrRefused)
{
    // The base ends in "/xray/", and each URL adds "dicom/" below it.
    const QUrl base(QStringLiteral("http://host:81/xray/"));
    const struct
    {
        const char* name;
        bool thumbnail;
        const char* url; // null: refused
    } cases[] = {
        {"a.jpg", false, "http://host:81/xray/dicom/a.jpg"},
        {"a.jpg", true, "http://host:81/xray/dicom/_a.jpg"},
        {"2024/a b?c#d%e&f+.jpg", false, "http://host:81/xray/dicom/2024/a%20b%3Fc%23d%25e%26f%2B.jpg"},
        {"\xc3\xa9t\xc3\xa9.jpg", false, "http://host:81/xray/dicom/%C3%A9t%C3%A9.jpg"},
        {"../secret.jpg", false, nullptr},
        {"a/../../b.jpg", true, nullptr},
        {"/etc/passwd", false, nullptr},
        {"a\\b.jpg", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> url =
            images::pictureUrl(base, QString::fromUtf8(c.name), c.thumbnail);
        if (c.url)
            EXPECT_EQ(url.value_or("(refused)"), QByteArray(c.url)) << c.name;
        else
            EXPECT_FALSE(url.has_value()) << c.name;
    }
    // The base's query is dropped, a base without a trailing slash still gets "/dicom/", and the
    // default is the full picture, not the "_" thumbnail.
    EXPECT_EQ(images::pictureUrl(QUrl(QStringLiteral("http://host/xray?x=1")), QStringLiteral("a.jpg")),
              QByteArray("http://host/xray/dicom/a.jpg"));
}

} // namespace
} // namespace talma::media
