/*
 * Routes every modal box through one process-wide Dialogs object: instance() returns the object a
 * test installed, or else a QtDialogs kept for the life of the process. QtDialogs builds each Qt
 * box with the program title, plain-text formatting and carriage returns turned into line breaks.
 * Its owner is the window given to setParentWindow(), or else the active window. ScriptedDialogs
 * installs itself when constructed and records each box as a kind and a text. It answers from
 * queues the test fills beforehand, and its destructor puts back the object it displaced.
 */
#include "ui/Dialogs.h"

#include "ui/Titles.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace talma::ui {

namespace {
// Not owned and read on every instance() call, so it has to be replaced before the object it
// points to is destroyed.
Dialogs* g_installed = nullptr;
// A QPointer reads null once its widget is destroyed, so a closed parent window falls back to the
// active window instead of leaving a dangling owner.
QPointer<QWidget> g_parent;
const QString kTitle = programName();

QWidget* boxParent()
{
    if (g_parent)
        return g_parent;
    // May be null when no window of the program is active; the box is then shown with no owner.
    return QApplication::activeWindow();
}
} // namespace

Dialogs& Dialogs::instance()
{
    static QtDialogs qt;
    return g_installed ? *g_installed : qt;
}

void Dialogs::install(Dialogs* d)
{
    g_installed = d;
}

void Dialogs::setParentWindow(QWidget* parent)
{
    g_parent = parent;
}

QWidget* Dialogs::parentWindow()
{
    return boxParent();
}

// The recorded texts break their lines with a carriage return ("\r", or "\r\n"), which a label
// draws as a blank: shown, each is a line break.
static QString shownText(const QString& text)
{
    QString shown = text;
    // The pair is replaced first: turning each "\r" into "\n" on its own would make "a\r\nb" into
    // two breaks, "a\n\nb".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Box texts carry values from the database and the network (names, server errors): shown as
// plain text, a tag in them is just characters and never makes the box fetch a picture.
static QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, kTitle, shownText(text), buttons, boxParent());
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void QtDialogs::warning(const QString& text)
{
    showBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

bool QtDialogs::confirm(const QString& text)
{
    // No is the default button, so pressing Return without reading the box does not agree.
    return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtDialogs::question(const QString& title, const QString& text)
{
    // Unlike showBox, this takes the caller's title and passes no parent, so the box has no owner
    // window.
    QMessageBox box(QMessageBox::Question, title, shownText(text), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int QtDialogs::choose(const QString& text, const QStringList& buttons, int defaultButton)
{
    QMessageBox box(QMessageBox::Question, kTitle, shownText(text), QMessageBox::NoButton, boxParent());
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> pushed;
    for (const QString& b : buttons)
        pushed.append(box.addButton(b, QMessageBox::ActionRole));
    // An index outside the list makes no button the default or the escape button.
    if (defaultButton >= 0 && defaultButton < pushed.size()) {
        box.setDefaultButton(pushed[defaultButton]);
        box.setEscapeButton(pushed[defaultButton]);
    }
    box.exec();
    // indexOf gives -1 when no button of this list was clicked, and the default index is returned
    // in that case. For example, with {"Save", "Discard", "Cancel"} and default 2, Return, Escape
    // and closing all give 2.
    const int taken = int(pushed.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    return taken < 0 ? defaultButton : taken;
}

void QtDialogs::information(const QString& text)
{
    showBox(QMessageBox::Information, text, QMessageBox::Ok);
}

void QtDialogs::message(const QString& text)
{
    showBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

void QtDialogs::error(const QString& text)
{
    showBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

std::optional<QString> QtDialogs::input(const QString& prompt, const QString& initial)
{
    QInputDialog box(boxParent());
    box.setWindowTitle(kTitle);
    box.setLabelText(shownText(prompt));
    box.setTextValue(initial);
    // QInputDialog draws its prompt in child labels, so each one is switched to plain text to show
    // markup as written.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> QtDialogs::saveFileName(const QString& caption, const QString& filter,
                                               const QString& suggested)
{
    // QFileDialog returns an empty name on cancel, so an empty name is never handed back as a
    // chosen file.
    const QString f = QFileDialog::getSaveFileName(boxParent(), caption, suggested, filter);
    if (f.isEmpty())
        return std::nullopt;
    return f;
}

ScriptedDialogs::ScriptedDialogs() : m_previous(g_installed)
{
    Dialogs::install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Puts back the previous object only while this one is still installed; a later
    // ScriptedDialogs that replaced it stays in place.
    if (g_installed == this)
        Dialogs::install(m_previous);
}

QStringList ScriptedDialogs::texts(Kind kind) const
{
    QStringList out;
    for (const Shown& s : m_shown)
        if (s.kind == kind)
            out.append(s.text);
    return out;
}

bool ScriptedDialogs::confirm(const QString& text)
{
    record(Kind::Confirm, text);
    // With nothing queued the answer is No, the same as the Qt box's default button.
    return m_confirms.isEmpty() ? false : m_confirms.takeFirst();
}

int ScriptedDialogs::choose(const QString& text, const QStringList&, int defaultButton)
{
    // Recorded under Kind::Confirm, so texts(Kind::Confirm) lists the prompts of choose together
    // with those of confirm.
    record(Kind::Confirm, text);
    return m_choices.isEmpty() ? defaultButton : m_choices.takeFirst();
}

std::optional<QString> ScriptedDialogs::input(const QString& prompt, const QString&)
{
    record(Kind::Input, prompt);
    // input and saveFileName share m_texts, so queued answers are taken in call order across both
    // kinds of box.
    return m_texts.isEmpty() ? std::nullopt : m_texts.takeFirst();
}

std::optional<QString> ScriptedDialogs::saveFileName(const QString& caption, const QString&,
                                                     const QString& suggested)
{
    record(Kind::SaveFile, caption);
    // The suggested name is kept even when the dialog is answered with a cancel.
    m_suggested.append(suggested);
    return m_texts.isEmpty() ? std::nullopt : m_texts.takeFirst();
}

} // namespace talma::ui
