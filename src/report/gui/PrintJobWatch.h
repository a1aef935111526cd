#pragma once

#include <QString>

class QPrinter;

namespace talma::report {

// Watches one job handed to a printer for the scheduler's answer. Qt's print engine submits the
// job when the painter ends and reports success even when the scheduler refused it or was gone.
// Create it just before painting, on the painting thread; ask refusal() once the painter ended.
class PrintJobWatch
{
public:
    explicit PrintJobWatch(const QPrinter& printer);

    // The scheduler's words when it did not take the job; empty when it did, or when the output
    // went to a file rather than a printer.
    QString refusal() const;

private:
    bool m_scheduled = false;
};

} // namespace talma::report
