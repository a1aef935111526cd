#pragma once

#include <QToolBar>

class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QTextEdit;

namespace talma::report {

// The formatting bar above a report box: font name, font size (from 8), font colour, paragraph
// colour, bold, italic, underline, and a spell-check button (spellCheckRequested()).
// `boxName` prefixes the object names; `spokenBox` ("Results") the spoken ones, since a window
// with two bars must not speak the same "Bold" twice.
class RichTextToolBar : public QToolBar
{
    Q_OBJECT
public:
    RichTextToolBar(QTextEdit* box, const QString& boxName, const QString& spokenBox,
                    QWidget* parent = nullptr);

    QFontComboBox* fontName() const { return m_fontName; }
    QComboBox* fontSize() const { return m_fontSize; }
    QComboBox* fontColour() const { return m_fontColour; }
    QComboBox* paragraphColour() const { return m_paragraphColour; }
    QAction* bold() const { return m_bold; }
    QAction* italic() const { return m_italic; }
    QAction* underline() const { return m_underline; }
    QAction* spellCheck() const { return m_spell; }

    // The sizes offered, in points.
    static QList<int> fontSizes();

signals:
    void spellCheckRequested();

private:
    void mergeFormat(const QTextCharFormat& format);
    void setParagraphColour(int index);
    void showFormat(const QTextCharFormat& format);

    QTextEdit* m_box;
    QFontComboBox* m_fontName = nullptr;
    QComboBox* m_fontSize = nullptr;
    QComboBox* m_fontColour = nullptr;
    QComboBox* m_paragraphColour = nullptr;
    QAction* m_bold = nullptr;
    QAction* m_italic = nullptr;
    QAction* m_underline = nullptr;
    QAction* m_spell = nullptr;
    bool m_showing = false;
};

} // namespace talma::report
