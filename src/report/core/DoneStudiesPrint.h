#pragma once

#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;

namespace talma::report {

class DoneStudiesModel;

// The bill's paper: landscape, 22.86 mm left and right, 12.7 mm top and bottom, keeping the
// paper size already chosen on the device.
QPageLayout doneStudiesPageLayout(const QPageSize& paper);

struct BillPrintOutcome
{
    bool printed = false;
    int pages = 0;
    QString error; // when not printed
};

// Paints the grid as a table on `device` (a printer or a PDF writer): the title on the first page,
// the column captions on every page, rows wrapped rather than cut, the page number in each page's
// footer and the total under the cost column at the end. The device gets the layout above.
BillPrintOutcome printDoneStudies(QPagedPaintDevice& device, const DoneStudiesModel& model,
                                  const QString& title);

} // namespace talma::report
