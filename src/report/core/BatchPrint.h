#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace talma {
class Query;
class TDataModule1;
} // namespace talma

namespace talma::report {

struct SheetJobResult
{
    bool printed = false;
    QString error; // why the job did not print
};

// Prints one study's report sheet: the report page only, signed by the study's own radiologist,
// as one job on the default printer without a dialog.
class StudySheetPrinter
{
public:
    virtual ~StudySheetPrinter() = default;

    // Whether there is a default printer to send jobs to.
    virtual bool hasPrinter() const = 0;
    // Builds the sheet of the current row of `studies`, dropping the one built before; returns
    // what went wrong while building (the sheet is built anyway).
    virtual QStringList build(const Query& studies) = 0;
    // Prints the sheet built last.
    virtual SheetJobResult print() = 0;
};

// The study being printed and where the batch stands.
struct BatchStep
{
    int number = 0; // 1-based
    int total = 0;
    QString patientName;
    QString patientId;
    QString exam;
};

struct BatchOutcome
{
    enum class Kind {
        Finished,      // every row was tried; `printed` of `total` went to the printer
        NoPrinter,     // there is no default printer: nothing was selected or printed
        DatabaseError, // the selection failed; `error` has the server's text
    };
    Kind kind = Kind::DatabaseError; // until the run says otherwise
    int total = 0;
    int printed = 0;
    QString error;
};

// Prints the report sheet of every final study dated within a range, newest first, one job per
// study. The selection is a statement object of the batch's own, handed to each sheet build as its
// study, so the viewer's study list and the study on screen never see the batch's rows.
class BatchPrint
{
public:
    struct Hooks
    {
        // Before each study is built.
        std::function<void(const BatchStep&)> started;
        // The build's problems for that study; called before the study is printed.
        std::function<void(const BatchStep&, const QStringList&)> buildMessages;
        // A job that did not print; the batch goes on with the next study.
        std::function<void(const BatchStep&, const QString& error)> printFailed;
    };

    BatchPrint(TDataModule1& dm, StudySheetPrinter& printer) : m_dm(dm), m_printer(printer) {}

    BatchOutcome run(const QDate& from, const QDate& to, const Hooks& hooks);

    // The selection's two lines.
    static QStringList statement();

private:
    TDataModule1& m_dm;
    StudySheetPrinter& m_printer;
};

} // namespace talma::report
