#pragma once

#include "ui/Dialogs.h"

namespace talma::app {

// For running the program unattended (TALMA_DIALOGS=stderr): every box is written to standard
// error as "dialog <kind>: <text>" and answered at once, questions with No, inputs cancelled.
class StderrDialogs : public ui::Dialogs
{
public:
    void warning(const QString& text) override { write("warning", text); }
    bool confirm(const QString& text) override
    {
        write("confirm", text);
        return false;
    }
    void information(const QString& text) override { write("information", text); }
    void message(const QString& text) override { write("message", text); }
    void error(const QString& text) override { write("error", text); }
    std::optional<QString> input(const QString& prompt, const QString&) override
    {
        write("input", prompt);
        return std::nullopt;
    }
    std::optional<QString> saveFileName(const QString& caption, const QString&, const QString&) override
    {
        write("save", caption);
        return std::nullopt;
    }

private:
    static void write(const char* kind, const QString& text);
};

} // namespace talma::app
