#pragma once

#include <QLabel>

namespace talma::ui {

// A label that shows a value from the database or the session. The value is shown as it is:
// a tag or an entity in it is text, never markup, so it cannot make the label load a picture.
// A screen reader hears what the label shows, after the caption that says what it is unless the
// shown text starts with it; an empty label is heard as its caption.
class DataLabel : public QLabel
{
    Q_OBJECT
public:
    explicit DataLabel(const QString& caption = {}, QWidget* parent = nullptr);
    explicit DataLabel(QWidget* parent) : DataLabel(QString(), parent) {}

    // Hides QLabel::setText so that what is heard follows what is shown.
    void setText(const QString& text);
    void clear() { setText(QString()); }

private:
    void updateAccessibleName();
    QString m_caption;
};

} // namespace talma::ui
