#pragma once

#include "report/core/ReportSession.h"

#include <QString>

namespace talma::report {

// What the user does with a report another workstation stored after this one read it.
enum class OverwriteAnswer {
    SaveOver, // write over the stored report
    Keep,     // write nothing; the editor's text stays as it is
};

// Asks, naming the stored report's time stamp; the user may look at the stored texts first, as
// often as they like. Return keeps, never overwrites.
OverwriteAnswer askOverwrite(const ReportRow& stored, const QString& question, const QString& keepButton);

// The question's first line: the report changed on another workstation, with its time stamp.
QString changedElsewhereText(const QString& timeStamp);

} // namespace talma::report
