#pragma once

#include <QLabel>

namespace talma::ui {

// A text link drawn bold, underlined and in the link colour, with a hand cursor. It takes the
// keyboard focus like a button, so Enter or Space follows it as a click does.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLinkColour();
};

} // namespace talma::ui
