/*
 * Keeps a formatting toolbar and a QTextEdit in step both ways. Each control's signal builds a
 * partial character or block format and merges it into the box. The box's currentCharFormatChanged
 * runs showFormat(), which sets the controls to the format at the caret. While showFormat() moves
 * the controls, m_showing is set, so mergeFormat() ignores the signals those moves raise and does
 * not write the caret's format back onto the text. Each colour list holds a QColor per item,
 * except a first item whose invalid QVariant means automatic colour or no fill.
 */
#include "report/gui/RichTextToolBar.h"

#include "ui/Label.h"

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace talma::report {

namespace {

// A colour's shown name and its RGB value, as used to fill the two colour lists.
struct NamedColour
{
    const char* name;
    QRgb rgb;
};

// The sixteen basic colours every report viewer renders alike.
constexpr NamedColour kColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};

// A 12 by 12 pixel icon filled with the colour. A one-pixel black border, drawn as a 11 by 11
// rectangle that reaches the last pixel row and column, lets white and silver stand out against
// the list.
QIcon swatch(const QColor& colour)
{
    QPixmap p(12, 12);
    p.fill(colour);
    QPainter painter(&p);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 11, 11);
    return QIcon(p);
}

// Item 0 is the `none` entry with an invalid QVariant. Items 1 to 16 follow kColours in order,
// with a QColor as data. The colour handlers and showFormat() rely on this layout, treating index
// 0 as automatic colour or no fill.
QComboBox* colourList(QWidget* parent, const QString& name, const QString& accessible, const QString& tip,
                      const QString& none)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setToolTip(tip);
    box->addItem(none, QVariant());
    for (const NamedColour& c : kColours)
        box->addItem(swatch(QColor(c.rgb)), QString::fromLatin1(c.name), QColor(c.rgb));
    return box;
}

QAction* toggle(QToolBar* bar, const QString& name, const QString& text, const QKeySequence& keys)
{
    QAction* a = bar->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Gives a tip such as "B (Ctrl+B)", with the key in the platform's own wording.
    a->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText)));
    QFont f = bar->font();
    if (text == QLatin1String("B"))
        f.setBold(true);
    else if (text == QLatin1String("I"))
        f.setItalic(true);
    else
        f.setUnderline(true);
    a->setFont(f);
    return a;
}

} // namespace

// Sixteen sizes from 8 to 72. The editable box also takes typed whole sizes up to 400.
QList<int> RichTextToolBar::fontSizes()
{
    return {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
}

RichTextToolBar::RichTextToolBar(QTextEdit* box, const QString& boxName, const QString& spokenBox,
                                 QWidget* parent)
    : QToolBar(parent), m_box(box)
{
    // Object names append to `boxName` and spoken names prefix `spokenBox`. For example, "Results"
    // gives "ResultsFontSize" and "Results font size".
    setObjectName(boxName + QStringLiteral("ToolBar"));
    setAccessibleName(spokenBox + QStringLiteral(" formatting"));
    setIconSize(QSize(14, 14));
    const auto spoken = [&spokenBox](const char* what) {
        return spokenBox + QLatin1Char(' ') + QString::fromLatin1(what);
    };

    m_fontName = new QFontComboBox(this);
    m_fontName->setObjectName(boxName + QStringLiteral("FontName"));
    m_fontName->setAccessibleName(spoken("font name"));
    m_fontName->setToolTip(QStringLiteral("Font name"));
    addWidget(m_fontName);

    m_fontSize = new QComboBox(this);
    m_fontSize->setObjectName(boxName + QStringLiteral("FontSize"));
    m_fontSize->setAccessibleName(spoken("font size"));
    m_fontSize->setToolTip(QStringLiteral("Font size"));
    m_fontSize->setEditable(true);
    // The validator is owned by the box. Text it only half accepts can still arrive, so the size
    // handler checks again.
    m_fontSize->setValidator(new QIntValidator(8, 400, m_fontSize));
    for (int size : fontSizes())
        m_fontSize->addItem(QString::number(size));
    addWidget(m_fontSize);

    m_fontColour = colourList(this, boxName + QStringLiteral("FontColour"), spoken("font colour"),
                              QStringLiteral("Font colour"), QStringLiteral("Automatic"));
    addWidget(m_fontColour);
    m_paragraphColour =
        colourList(this, boxName + QStringLiteral("ParagraphColour"), spoken("paragraph colour"),
                   QStringLiteral("Paragraph colour"), QStringLiteral("No fill"));
    addWidget(m_paragraphColour);

    // A reader on Linux names a list box by its caption (the label whose buddy it is), not by its
    // accessible name, and hears two bars' boxes alike without one. The bar has no room to show
    // captions, so each box has one that is not shown.
    for (QWidget* box :
         std::initializer_list<QWidget*>{m_fontName, m_fontSize, m_fontColour, m_paragraphColour}) {
        // Each caption is a child of the bar, so it lives and dies with the bar while staying
        // hidden.
        auto* caption = new ui::Label(box->accessibleName(), this);
        caption->setObjectName(box->objectName() + QStringLiteral("Caption"));
        caption->setBuddy(box);
        caption->hide();
    }

    m_bold = toggle(this, boxName + QStringLiteral("Bold"), QStringLiteral("B"), QKeySequence::Bold);
    m_italic = toggle(this, boxName + QStringLiteral("Italic"), QStringLiteral("I"), QKeySequence::Italic);
    m_underline =
        toggle(this, boxName + QStringLiteral("Underline"), QStringLiteral("U"), QKeySequence::Underline);
    widgetForAction(m_bold)->setAccessibleName(spoken("bold"));
    widgetForAction(m_italic)->setAccessibleName(spoken("italic"));
    widgetForAction(m_underline)->setAccessibleName(spoken("underline"));
    // The box takes the shortcuts while it has the focus.
    m_box->addActions({m_bold, m_italic, m_underline});

    addSeparator();
    m_spell = addAction(QStringLiteral("ABC"));
    m_spell->setObjectName(boxName + QStringLiteral("SpellCheck"));
    m_spell->setToolTip(QStringLiteral("Check the spelling of this box"));
    widgetForAction(m_spell)->setAccessibleName(spoken("spell check"));
    // The bar only raises the signal; whoever owns the bar runs the check.
    connect(m_spell, &QAction::triggered, this, &RichTextToolBar::spellCheckRequested);

    connect(m_fontName, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        QTextCharFormat f;
        // Only the family is set, so size, weight and the other properties of the text stay as
        // they are after the merge.
        f.setFontFamilies({font.family()});
        mergeFormat(f);
    });
    connect(m_fontSize, &QComboBox::textActivated, this, [this](const QString& text) {
        const qreal size = text.toDouble();
        if (size < 8)
            return;
        QTextCharFormat f;
        f.setFontPointSize(size);
        mergeFormat(f);
    });
    connect(m_fontColour, &QComboBox::activated, this, [this](int index) {
        QTextCharFormat f;
        const QVariant colour = m_fontColour->itemData(index);
        if (colour.isValid())
            f.setForeground(colour.value<QColor>());
        else
            f.setForeground(m_box->palette().text());
        mergeFormat(f);
    });
    connect(m_paragraphColour, &QComboBox::activated, this, &RichTextToolBar::setParagraphColour);
    connect(m_bold, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat f;
        // Unchecking sets Normal weight outright, which also replaces any other weight the text
        // had.
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(f);
    });
    connect(m_italic, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        mergeFormat(f);
    });
    connect(m_underline, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        mergeFormat(f);
    });
    connect(m_box, &QTextEdit::currentCharFormatChanged, this, &RichTextToolBar::showFormat);
    // Runs once here so the controls show the box's starting format before the caret first moves.
    showFormat(m_box->currentCharFormat());
}

// Merges into the selection, or the word under the caret, and also into the box's current format,
// so text typed next takes it too. Focus then returns to the box, so typing goes on after a click
// on the bar. Does nothing while showFormat() is moving the controls.
void RichTextToolBar::mergeFormat(const QTextCharFormat& format)
{
    if (m_showing)
        return;
    QTextCursor cursor = m_box->textCursor();
    // Without a selection the change applies to the word under the caret, as word processors do.
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    m_box->mergeCurrentCharFormat(format);
    m_box->setFocus(Qt::OtherFocusReason);
}

// A real colour is merged into every block the selection touches, or into the caret's block when
// there is no selection. "No fill" walks the same blocks and removes the background property from
// each one.
void RichTextToolBar::setParagraphColour(int index)
{
    const QVariant colour = m_paragraphColour->itemData(index);
    QTextCursor cursor = m_box->textCursor();
    QTextBlockFormat f;
    if (colour.isValid()) {
        f.setBackground(colour.value<QColor>());
        cursor.mergeBlockFormat(f);
    } else {
        // Clearing takes the property away, so the stored text carries no fill at all.
        const int end = cursor.selectionEnd();
        // Moving to the selection start drops the selection, so blockFormat() and setBlockFormat()
        // act on one block at a time. For example, a selection from inside block 2 to the start of
        // block 4 clears blocks 2, 3 and 4.
        cursor.setPosition(cursor.selectionStart());
        while (true) {
            QTextBlockFormat block = cursor.blockFormat();
            block.clearBackground();
            cursor.setBlockFormat(block);
            // The loop stops at the block that holds the selection end. It also stops when
            // NextBlock fails at the last block, so it never runs past the document.
            if (cursor.block().contains(end) || !cursor.movePosition(QTextCursor::NextBlock))
                break;
        }
    }
    m_box->setFocus(Qt::OtherFocusReason);
}

// A format with no point size of its own reports 0, so the document's default size is shown
// instead, rounded: 10.5 shows as "11". findData() gives -1 for a colour outside the list, and
// qMax() turns that into index 0, the same as a format without the property.
void RichTextToolBar::showFormat(const QTextCharFormat& format)
{
    m_showing = true;
    const QFont font = format.font();
    m_fontName->setCurrentFont(font);
    const qreal size =
        format.fontPointSize() > 0 ? format.fontPointSize() : m_box->document()->defaultFont().pointSizeF();
    m_fontSize->setCurrentText(QString::number(qRound(size)));
    const int colour = format.hasProperty(QTextFormat::ForegroundBrush)
                           ? m_fontColour->findData(format.foreground().color())
                           : 0;
    m_fontColour->setCurrentIndex(qMax(0, colour));
    // The paragraph fill is read from the box's cursor, because the signal carries only the
    // character format.
    const QTextBlockFormat block = m_box->textCursor().blockFormat();
    const int fill = block.hasProperty(QTextFormat::BackgroundBrush)
                         ? m_paragraphColour->findData(block.background().color())
                         : 0;
    m_paragraphColour->setCurrentIndex(qMax(0, fill));
    m_bold->setChecked(font.bold());
    m_italic->setChecked(font.italic());
    m_underline->setChecked(font.underline());
    m_showing = false;
}

} // namespace talma::report
