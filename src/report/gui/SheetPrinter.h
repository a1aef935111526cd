#pragma once

#include "reading/core/PicturePrinter.h"

#include <QImage>
#include <QString>

class QPrinter;

namespace talma::report {

struct SheetDocument;

struct PrintOutcome
{
    enum class Result {
        Printed,
        NoPrinter, // no scheduler reachable or no destination to print on
        Failed,    // the job was refused or lost; `error` has the scheduler's words
    };
    Result result = Result::Failed;
    QString error;
    bool ok() const { return result == Result::Printed; }
};

// The name of the default printer, empty when there is none (or no scheduler answers).
QString defaultPrinterName();

// Prints the sheet on `printer` (chosen in a dialog, or the default one) and checks the
// scheduler's answer to the job: the painter reports success even when the job was refused.
PrintOutcome printSheet(const SheetDocument& doc, QPrinter& printer);

// The image alone on the default printer: no margins, centred, scaled to fit with its aspect kept.
PrintOutcome printImage(const QImage& image);

// printImage() for the reading session's "Print".
class DefaultPicturePrinter : public reading::PicturePrinter
{
public:
    reading::ReadingOutcome print(const QImage& image) override;
};

} // namespace talma::report
