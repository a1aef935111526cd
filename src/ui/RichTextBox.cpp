#include "ui/RichTextBox.h"

#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <memory>
#include <vector>

namespace talma::ui {

namespace {

void scaleRuns(QTextDocument* doc, qreal factor);

// Multiplies every size the document carries: its default font (which also drives relative sizes
// such as headings) and each explicit point or pixel size of a text run.
void scaleDocument(QTextDocument* doc, qreal factor)
{
    if (qFuzzyCompare(factor, 1.0))
        return;
    QFont base = doc->defaultFont();
    if (base.pointSizeF() > 0)
        base.setPointSizeF(base.pointSizeF() * factor);
    else if (base.pixelSize() > 0)
        base.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    doc->setDefaultFont(base);
    scaleRuns(doc, factor);
}

// Each explicit point or pixel size of a text run.
void scaleRuns(QTextDocument* doc, qreal factor)
{
    if (qFuzzyCompare(factor, 1.0))
        return;

    struct Run
    {
        int position;
        int length;
        QTextCharFormat change;
    };
    std::vector<Run> runs;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QTextCharFormat change;
            if (format.hasProperty(QTextFormat::FontPointSize))
                change.setProperty(QTextFormat::FontPointSize,
                                   format.doubleProperty(QTextFormat::FontPointSize) * factor);
            else if (format.hasProperty(QTextFormat::FontPixelSize))
                change.setProperty(QTextFormat::FontPixelSize,
                                   qMax(1, qRound(format.intProperty(QTextFormat::FontPixelSize) * factor)));
            else
                continue;
            runs.push_back({fragment.position(), fragment.length(), change});
        }
    }
    // Applied after the walk: merging formats may join or split fragments under the iterator.
    QTextCursor cursor(doc);
    for (const Run& run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(run.change);
    }
}

QString decodeHtml(const QByteArray& bytes)
{
    const auto named = QStringConverter::encodingForHtml(bytes);
    QStringDecoder decoder(named.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(bytes);
    // Reports written before the texts were stored as UTF-8 come as 8-bit Latin-1: bytes that are
    // no UTF-8 show up as replacement characters the input did not hold.
    if (named.value_or(QStringConverter::Utf8) == QStringConverter::Utf8 &&
        text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes);
    return text;
}

// Stored report texts are data from the database: a picture or style sheet they name must not make
// the box read a local file (a device such as /dev/zero never ends) or reach out to a server.
// Only pictures carried inside the text itself ("data:" addresses) are shown; every other picture
// gets a fixed stand-in. An empty answer is not enough: the layout then loads the named path itself.
class ContainedDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

    void clear() override
    {
        m_pictures.clear();
        QTextDocument::clear();
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
            return standIn();
        // The layout asks again on every paint of a line with a picture: scrolling must not decode
        // the same bytes over and over.
        const auto kept = m_pictures.constFind(name);
        if (kept != m_pictures.cend())
            return kept.value();
        QImage image = embeddedImage(name);
        if (image.isNull())
            image = standIn();
        m_pictures.insert(name, image);
        return image;
    }

private:
    static QImage standIn()
    {
        static const QImage image = [] {
            QImage i(16, 16, QImage::Format_RGB32);
            i.fill(Qt::lightGray);
            return i;
        }();
        return image;
    }

    // The picture formats a report may carry, by media type. Anything else (an SVG above all,
    // which may name further files) is not decoded at all, and the bytes are decoded only as the
    // format their type names: guessing from the content would let any installed reader run.
    static const char* formatOf(const QByteArray& mediaType)
    {
        if (mediaType == "image/png")
            return "PNG";
        if (mediaType == "image/jpeg" || mediaType == "image/jpg")
            return "JPEG";
        if (mediaType == "image/gif")
            return "GIF";
        return nullptr;
    }

    static QImage embeddedImage(const QUrl& url)
    {
        // data:[<type>][;<parameter>]...[;base64],<payload>
        const QByteArray whole = url.toEncoded(QUrl::RemoveScheme);
        const qsizetype comma = whole.indexOf(',');
        if (comma < 0)
            return {};
        const QByteArray head = QByteArray::fromPercentEncoding(whole.left(comma)).toLower();
        const char* format = formatOf(head.left(head.indexOf(';')).trimmed());
        if (format == nullptr)
            return {};
        const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
        const QByteArray bytes = head.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
        return QImage::fromData(bytes, format);
    }

    QHash<QUrl, QImage> m_pictures;
};

} // namespace

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent)
{
    setDocument(new ContainedDocument(this));
    setAcceptRichText(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void RichTextBox::loadHtml(const QByteArray& html)
{
    replaceContent(html.isEmpty() ? QString() : decodeHtml(html));
}

void RichTextBox::loadHtml(const QString& html)
{
    replaceContent(html);
}

void RichTextBox::replaceContent(const QString& html)
{
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false); // a loaded text is a fresh start, not an edit to undo
    doc->clear();
    doc->setDefaultFont(font());
    if (!html.isEmpty())
        setHtml(html);
    // The zoom belongs to the box, so new content is shown at it at once.
    scaleDocument(doc, m_resizing / 100.0);
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    verticalScrollBar()->setValue(0);
}

void RichTextBox::replaceAsEdit(const QString& html)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.insertHtml(html);
    // The new text arrives at its stored sizes; the box's default font already has the zoom.
    scaleRuns(document(), m_resizing / 100.0);
    cursor.endEditBlock();
    document()->setModified(true);
    setTextCursor(QTextCursor(document()));
}

QString RichTextBox::html() const
{
    if (m_resizing == 100)
        return document()->toHtml();
    std::unique_ptr<QTextDocument> copy(document()->clone());
    scaleDocument(copy.get(), 100.0 / m_resizing);
    return copy->toHtml();
}

void RichTextBox::setResizing(int percent)
{
    if (percent <= 0 || percent == m_resizing)
        return;
    // Zooming is not an edit: nothing to undo and no change to the modified flag.
    QTextDocument* doc = document();
    const bool modified = doc->isModified();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    scaleDocument(doc, qreal(percent) / m_resizing);
    doc->setUndoRedoEnabled(undo);
    m_resizing = percent;
    doc->setModified(modified);
}

} // namespace talma::ui
