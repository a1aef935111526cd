#include "ui/RichTextBox.h"

#include <gtest/gtest.h>

#include <QTextCursor>

using talma::ui::RichTextBox;

namespace {

qreal pointSizeAt(RichTextBox& box, int position)
{
    QTextCursor c(box.document());
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : box.document()->defaultFont().pointSizeF();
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

} // namespace
