#include "ViewerFixture.h"

#include "ui/RichTextBox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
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

// A stored report names pictures it must not get: the box reads no local file (a device would
// never end), asks no server, and shows only what the text carries inside itself.
TEST(RichTextBox, StoredHtmlLoadsNoResourceButItsOwnDataPictures)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(grayPicture(30, 20, 90).save(local, "PNG"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    grayPicture(12, 8, 200).save(&buffer, "PNG");
    const QString web = QStringLiteral("http://127.0.0.1:%1/xray/dicom/never-asked-%2.jpg")
                            .arg(demoSettings().webBase().port())
                            .arg(QCoreApplication::applicationPid());

    struct Source
    {
        QString src;
        bool shown;
    };
    const Source sources[] = {
        {QUrl::fromLocalFile(local).toString(), false},
        {QStringLiteral("/dev/zero"), false},
        {QStringLiteral("file:///dev/zero"), false},
        {local, false},
        {web, false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), true},
    };
    const qint64 log = webLogSize();
    for (const Source& s : sources) {
        RichTextBox box;
        box.resize(300, 200);
        box.loadHtml(QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(s.src).toUtf8());
        box.grab(); // lays the text out, which is when pictures are asked for
        const QVariant got = box.document()->resource(QTextDocument::ImageResource, QUrl(s.src));
        const QImage image =
            got.typeId() == QMetaType::QImage ? got.value<QImage>() : QImage::fromData(got.toByteArray());
        // A picture the text does not carry gets the fixed stand-in, never what the name points at.
        EXPECT_EQ(image.size(), s.shown ? QSize(12, 8) : QSize(16, 16)) << s.src.left(60).toStdString();
        EXPECT_EQ(box.plainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("ab"));
    }
    EXPECT_TRUE(webGetsSince(log, QStringLiteral("never-asked")).isEmpty());
}

// Asking the document is not enough: when it answers nothing, the layout loads the named picture
// itself while it lays out and paints. So the box is shown and painted, and the files record being
// opened: a plain picture (inotify) and a FIFO whose writer only gets through when someone reads.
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
    for (const QString& src : sources) {
        for (const char* field :
             {"<p>a<img src=\"%1\">b</p>", "<p>a<img src=\"%1\" width=20 height=20>b</p>"}) {
            RichTextBox box;
            box.resize(300, 200);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            box.loadHtml(QString::fromLatin1(field).arg(src));
            box.grab();
            box.repaint();
            QCoreApplication::processEvents();
            EXPECT_EQ(box.plainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("ab"));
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
