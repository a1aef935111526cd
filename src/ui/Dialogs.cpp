#include "ui/Dialogs.h"

#include "ui/Titles.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace talma::ui {

namespace {
Dialogs* g_installed = nullptr;
QPointer<QWidget> g_parent;
const QString kTitle = programName();

QWidget* boxParent()
{
    if (g_parent)
        return g_parent;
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

void QtDialogs::warning(const QString& text)
{
    QMessageBox::warning(boxParent(), kTitle, text, QMessageBox::Ok);
}

bool QtDialogs::confirm(const QString& text)
{
    return QMessageBox::question(boxParent(), kTitle, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::information(const QString& text)
{
    QMessageBox::information(boxParent(), kTitle, text, QMessageBox::Ok);
}

void QtDialogs::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, boxParent());
    box.exec();
}

void QtDialogs::error(const QString& text)
{
    QMessageBox::critical(boxParent(), kTitle, text, QMessageBox::Ok);
}

std::optional<QString> QtDialogs::input(const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString v = QInputDialog::getText(boxParent(), kTitle, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<QString> QtDialogs::saveFileName(const QString& caption, const QString& filter,
                                               const QString& suggested)
{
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
    return m_confirms.isEmpty() ? false : m_confirms.takeFirst();
}

std::optional<QString> ScriptedDialogs::input(const QString& prompt, const QString&)
{
    record(Kind::Input, prompt);
    return m_texts.isEmpty() ? std::nullopt : m_texts.takeFirst();
}

std::optional<QString> ScriptedDialogs::saveFileName(const QString& caption, const QString&, const QString&)
{
    record(Kind::SaveFile, caption);
    return m_texts.isEmpty() ? std::nullopt : m_texts.takeFirst();
}

} // namespace talma::ui
