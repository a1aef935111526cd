#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace talma::ui {

// Every modal box of the program goes through here, so tests can answer them and read them.
class Dialogs
{
public:
    enum class Kind { Warning, Confirm, Information, Message, Error, Input, SaveFile };

    virtual ~Dialogs() = default;

    // A warning box with OK (input problems).
    virtual void warning(const QString& text) = 0;
    // A confirmation box with Yes and No; true for Yes.
    virtual bool confirm(const QString& text) = 0;
    // A question box with its own title, the question icon, Yes and No, and no owner window;
    // true for Yes. Answered like confirm() where no titled box is shown.
    virtual bool question(const QString& /*title*/, const QString& text) { return confirm(text); }
    // A question box with buttons of its own; `defaultButton` is taken by Return and by closing the
    // box. The index of the button taken. Answered with the default where no box is shown.
    virtual int choose(const QString& /*text*/, const QStringList& /*buttons*/, int defaultButton)
    {
        return defaultButton;
    }
    // An information box with OK (results).
    virtual void information(const QString& text) = 0;
    // A plain message box with OK.
    virtual void message(const QString& text) = 0;
    // The application's default error box: an error no code handles, with its own text.
    virtual void error(const QString& text) = 0;
    // A one-line input box captioned "TALMA Viewer"; empty optional when cancelled.
    virtual std::optional<QString> input(const QString& prompt, const QString& initial = {}) = 0;
    // A file-save dialog; empty optional when cancelled.
    virtual std::optional<QString> saveFileName(const QString& caption, const QString& filter,
                                                const QString& suggested = {}) = 0;

    // The process-wide instance (Qt boxes unless a test installed its own).
    static Dialogs& instance();
    // Not owned; nullptr restores the Qt boxes.
    static void install(Dialogs* dialogs);
    // Parent for the Qt boxes (the active window when unset).
    static void setParentWindow(QWidget* parent);
    static QWidget* parentWindow();
};

inline Dialogs& dialogs()
{
    return Dialogs::instance();
}

// Qt's own boxes with the matching icons and buttons.
class QtDialogs : public Dialogs
{
public:
    void warning(const QString& text) override;
    bool confirm(const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    int choose(const QString& text, const QStringList& buttons, int defaultButton) override;
    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    std::optional<QString> input(const QString& prompt, const QString& initial) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& filter,
                                        const QString& suggested) override;
};

// Answers boxes from a script and records what was shown. Installs itself for its lifetime.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        Kind kind;
        QString text;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers used in order by confirm (Yes/No), input and saveFileName (text, or nullopt to cancel).
    // With none queued, confirm answers No and the others cancel.
    void nextConfirm(bool yes) { m_confirms.append(yes); }
    void nextText(std::optional<QString> text) { m_texts.append(std::move(text)); }
    // Answers used in order by choose (a button's index); with none queued, the default button.
    void nextChoice(int button) { m_choices.append(button); }

    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts(Kind kind) const;
    QString lastText() const { return m_shown.isEmpty() ? QString() : m_shown.last().text; }
    // The file name each save dialog offered, in order.
    const QStringList& suggestedNames() const { return m_suggested; }
    void clear()
    {
        m_shown.clear();
        m_suggested.clear();
    }

    void warning(const QString& text) override { record(Kind::Warning, text); }
    bool confirm(const QString& text) override;
    int choose(const QString& text, const QStringList& buttons, int defaultButton) override;
    void information(const QString& text) override { record(Kind::Information, text); }
    void message(const QString& text) override { record(Kind::Message, text); }
    void error(const QString& text) override { record(Kind::Error, text); }
    std::optional<QString> input(const QString& prompt, const QString& initial) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& filter,
                                        const QString& suggested) override;

private:
    void record(Kind kind, const QString& text) { m_shown.append({kind, text}); }
    QList<Shown> m_shown;
    QStringList m_suggested;
    QList<bool> m_confirms;
    QList<int> m_choices;
    QList<std::optional<QString>> m_texts;
    Dialogs* m_previous = nullptr;
};

} // namespace talma::ui
