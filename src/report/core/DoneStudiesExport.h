#pragma once

#include "data/Outcome.h"
#include <QString>

namespace talma::report {

class DoneStudiesModel;

// The workbook file for a name the user chose: its extension replaced by ".xlsx", or ".xlsx"
// added when it has none. The file holds the current workbook format, and spreadsheet programs
// warn about such a file named ".xls".
QString workbookFileName(const QString& chosen);

// The writer's reason when not written.
using WorkbookOutcome = Outcome;

// Writes the grid's rows in its column order under a caption row, with typed cells (dates as
// dates, cost as money, text as text), and nothing under them: a spreadsheet program takes the
// rows next to the data into its sort and filter ranges. An existing file is replaced.
WorkbookOutcome writeDoneStudiesWorkbook(const QString& file, const DoneStudiesModel& model);

} // namespace talma::report
