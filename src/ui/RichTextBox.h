#pragma once

#include <QByteArray>
#include <QTextEdit>

namespace talma::ui {

// The report text box: HTML in and out, a plain-text view, and a zoom ("Resizing", in percent)
// that enlarges the content while its lines keep wrapping at the box's width. The zoom is a view
// setting only: html() always gives the text at its stored sizes, whatever the zoom.
class RichTextBox : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);

    // Replaces the whole content. The bytes are HTML, UTF-8 unless the HTML names its own
    // charset; empty bytes leave the box empty. Plain text is taken as HTML too.
    void loadHtml(const QByteArray& html);
    // The same for text that is already characters (a database column): taken as it is, whatever
    // charset its HTML declares.
    void loadHtml(const QString& html);
    // A literal in the program's own source is UTF-8 bytes.
    void loadHtml(const char* html) { loadHtml(QByteArray(html)); }
    // Replaces the whole content as one edit the user can undo, and marks the text changed.
    void replaceAsEdit(const QString& html);
    // The content as HTML at its stored sizes.
    QString html() const;
    QString plainText() const { return toPlainText(); }

    // 100 shows the content at its own sizes.
    void setResizing(int percent);
    int resizing() const { return m_resizing; }

private:
    void replaceContent(const QString& html);

    int m_resizing = 100;
};

} // namespace talma::ui
