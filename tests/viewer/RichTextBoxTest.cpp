#include "ViewerFixture.h"

#include "ui/RichTextBox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using talma::ui::RichTextBox;
using namespace talma::test;

namespace {

qreal pointSizeAt(RichTextBox& box, int position)
{
    QTextCursor c(box.document());
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize()
                                                     : box.document()->defaultFont().pointSizeF();
}

TEST(RichTextBox, ZoomEnlargesTheViewButHtmlKeepsTheStoredSizes)
{
    RichTextBox box;
    const qreal base = box.font().pointSizeF();
    box.loadHtml(QByteArrayLiteral("<p>Plain <span style=\"font-size:10pt\">ten</span></p>"));
    box.setResizing(180);

    EXPECT_EQ(box.plainText(), QStringLiteral("Plain ten"));
    EXPECT_NEAR(pointSizeAt(box, 0), base * 1.8, 0.01);
    EXPECT_NEAR(pointSizeAt(box, 6), 18.0, 0.01);
    const QString html = box.html();
    EXPECT_TRUE(html.contains(QLatin1String("font-size:10pt"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QLatin1String("font-size:18pt")));
    EXPECT_FALSE(box.document()->isModified()) << "zooming is not an edit";

    // New content is shown at the box's zoom straight away.
    box.loadHtml(QByteArrayLiteral("<p><span style=\"font-size:20pt\">big</span></p>"));
    EXPECT_NEAR(pointSizeAt(box, 0), 36.0, 0.01);
    box.setResizing(100);
    EXPECT_NEAR(pointSizeAt(box, 0), 20.0, 0.01);
}

TEST(RichTextBox, LoadReplacesEverythingAndTakesPlainTextAndLatin1)
{
    RichTextBox box;
    box.loadHtml(QByteArrayLiteral("<p>old</p>"));
    box.loadHtml(QByteArray());
    EXPECT_TRUE(box.plainText().isEmpty());
    box.loadHtml(QByteArrayLiteral("No acute findings."));
    EXPECT_EQ(box.plainText(), QStringLiteral("No acute findings."));
    box.loadHtml(QByteArray("<p>caf\xe9</p>"));
    EXPECT_EQ(box.plainText(), QStringLiteral("caf\u00e9"));
    box.loadHtml(QStringLiteral("<p>caf\u00e9</p>").toUtf8());
    EXPECT_EQ(box.plainText(), QStringLiteral("caf\u00e9"));
}

// Text from the database is characters already: a charset its HTML declares must not turn it
// into something else.
TEST(RichTextBox, TextFormIgnoresTheDeclaredCharset)
{
    const QString words =
        QStringLiteral("\u0391\u03ba\u03c4\u03b9\u03bd\u03bf\u03b3\u03c1\u03b1\u03c6\u03af\u03b1 "
                       "Zdj\u0119cie p\u0142uc \u017c\u00f3\u0142\u0107 "
                       "Ch\u1ee5p ph\u1ed5i caf\u00e9");
    for (const char* head :
         {"", "<meta charset=\"iso-8859-1\">",
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"}) {
        RichTextBox box;
        box.loadHtml(QStringLiteral("<html><head>%1</head><body><p>%2</p></body></html>")
                         .arg(QLatin1String(head), words));
        EXPECT_EQ(box.plainText(), words) << head;
    }
}

QString dataUrl(const char* type, const QByteArray& bytes)
{
    return QStringLiteral("data:%1;base64,%2")
        .arg(QLatin1String(type), QString::fromLatin1(bytes.toBase64()));
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A stored report names pictures it must not get: the box reads no local file (a device would
// never end) and shows only what the text carries inside itself, and of that only PNG, JPEG and
// GIF, each decoded as the format its media type names.
TEST(RichTextBox, StoredHtmlLoadsNoResourceButItsOwnDataPictures)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(grayPicture(30, 20, 90).save(local, "PNG"));
    const QByteArray png = encoded(grayPicture(12, 8, 200), "PNG");
    const QByteArray jpeg = encoded(grayPicture(10, 6, 120), "JPEG");
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    const QByteArray svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\">"
                       "<image href=\"%1\" width=\"9\" height=\"9\"/></svg>")
            .arg(QUrl::fromLocalFile(local).toString())
            .toUtf8();
    const QSize standIn(16, 16);

    struct Source
    {
        QString src;
        QSize shown;
    };
    const Source sources[] = {
        {QUrl::fromLocalFile(local).toString(), standIn},
        {QStringLiteral("/dev/zero"), standIn},
        {QStringLiteral("file:///dev/zero"), standIn},
        {local, standIn},
        {dataUrl("image/png", png), QSize(12, 8)},
        {dataUrl("IMAGE/PNG", png), QSize(12, 8)},
        {dataUrl("image/jpeg", jpeg), QSize(10, 6)},
        {dataUrl("image/gif", gif), QSize(1, 1)},
        // The bytes are read only as the type says, never as whatever they look like.
        {dataUrl("image/gif", png), standIn},
        {dataUrl("image/jpeg", png), standIn},
        {QStringLiteral("data:;base64,") + QString::fromLatin1(png.toBase64()), standIn},
        {dataUrl("application/octet-stream", png), standIn},
        {dataUrl("image/svg+xml", svg), standIn},
        {dataUrl("image/x-portable-pixmap", encoded(grayPicture(5, 5, 10), "PPM")), standIn},
    };
    for (const Source& s : sources) {
        RichTextBox box;
        box.resize(300, 200);
        box.loadHtml(QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(s.src).toUtf8());
        box.grab(); // lays the text out, which is when pictures are asked for
        const QVariant got = box.document()->resource(QTextDocument::ImageResource, QUrl(s.src));
        const QImage image =
            got.typeId() == QMetaType::QImage ? got.value<QImage>() : QImage::fromData(got.toByteArray());
        // A picture the text does not carry gets the fixed stand-in, never what the name points at.
        EXPECT_EQ(image.size(), s.shown) << s.src.left(60).toStdString();
        EXPECT_EQ(box.plainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("ab"));
    }
}

// A picture the text carries is decoded once: painting and scrolling ask for it again and again.
TEST(RichTextBox, CarriedPicturesAreDecodedOnceAndDroppedWithTheirText)
{
    const QString src = dataUrl("image/png", encoded(grayPicture(40, 300, 60), "PNG"));
    RichTextBox box;
    box.resize(200, 80);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.loadHtml(QStringLiteral("<p>top</p><p><img src=\"%1\"></p><p>bottom</p>").arg(src));
    box.grab();
    auto picture = [&] {
        return box.document()->resource(QTextDocument::ImageResource, QUrl(src)).value<QImage>();
    };
    const qint64 first = picture().cacheKey();
    ASSERT_EQ(picture().size(), QSize(40, 300));
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    box.grab();
    box.verticalScrollBar()->setValue(0);
    box.grab();
    EXPECT_EQ(picture().cacheKey(), first) << "the picture was decoded again";

    // New text starts afresh: what the old text carried is not kept for it.
    box.loadHtml(QStringLiteral("<p>other</p>"));
    box.loadHtml(QStringLiteral("<p><img src=\"%1\"></p>").arg(src));
    box.grab();
    EXPECT_NE(picture().cacheKey(), first);
}

// Asking the document is not enough: when it answers nothing, the layout loads the named picture
// itself while it lays out and paints. So the box is shown and painted, and the files record being
// opened: a plain picture (inotify) and a FIFO whose writer only gets through when someone reads.
// A style sheet linked from the text, and a background it names, are files as much as a picture.
TEST(RichTextBox, ShownStoredHtmlOpensNoFileItNames)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(grayPicture(30, 20, 90).save(picture, "PNG"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(picture).constData(), IN_OPEN | IN_ACCESS), 0);
    // The writer meets every reader, so a box that opens the FIFO again (as the layout and then the
    // painting would) gets through too and the test fails instead of hanging.
    std::atomic<bool> fifoOpened{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        while (!stop) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            if (!stop)
                fifoOpened = true;
            if (fd >= 0)
                ::close(fd); // the reader sees the end at once instead of waiting
        }
        writerDone = true;
    });

    const QString sources[] = {
        picture,
        QUrl::fromLocalFile(picture).toString(),
        fifo,
        QUrl::fromLocalFile(fifo).toString(),
        QStringLiteral("/dev/zero"),
        QStringLiteral("file:///dev/zero"),
    };
    const struct
    {
        const char* html;
        bool picture; // else a style sheet or a background: read whole, so no endless device
    } fields[] = {
        {"<p>a<img src=\"%1\">b</p>", true},
        {"<p>a<img src=\"%1\" width=20 height=20>b</p>", true},
        {"<html><head><link rel=\"stylesheet\" type=\"text/css\" "
         "href=\"%1\"></head><body><p>ab</p></body></html>",
         false},
        {"<p style=\"background-image: url(%1)\">a</p><p style=\"background: url('%1')\">b</p>", false},
        {"<table background=\"%1\"><tr><td>a</td><td style=\"background-image:url(%1)\">b</td></tr></table>",
         false},
    };
    for (const QString& src : sources) {
        for (const auto& field : fields) {
            if (!field.picture && src.contains(QLatin1String("/dev/zero")))
                continue;
            RichTextBox box;
            box.resize(300, 200);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            box.loadHtml(QString::fromLatin1(field.html).arg(src));
            box.grab();
            box.repaint();
            QCoreApplication::processEvents();
            EXPECT_EQ(box.plainText()
                          .remove(QChar::ObjectReplacementCharacter)
                          .simplified()
                          .remove(QLatin1Char(' ')),
                      QStringLiteral("ab"));
        }
    }
    QTest::qWait(50);

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LE(got, 0) << "the picture file was opened";
    EXPECT_FALSE(fifoOpened.load()) << "the FIFO was opened";
    // Lets the writer through so the thread ends whatever happened above.
    stop = true;
    while (!writerDone) {
        const int unblock = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QThread::msleep(5);
        if (unblock >= 0)
            ::close(unblock);
    }
    writer.join();
}

} // namespace
