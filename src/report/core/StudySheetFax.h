#pragma once

#include "report/core/ReportStudy.h"

#include <QString>

namespace talma::report {

// The study whose report sheet goes to the fax queue, and where it goes. The queue row keys it by
// the listed exam; its radiologist is whose report it now is, whose signature the sheet carries.
struct FaxStudy
{
    ReportStudy study;
    QString faxNumber;
};

// Builds a study's report sheet without image pages from its stored texts, exports it to
// "report.pdf" and puts it in the fax queue, replacing the study's queued fax if there is one.
class StudySheetFax
{
public:
    virtual ~StudySheetFax() = default;
    // False when the sheet could not be made or queued, with the reason (empty when the user has
    // already been told).
    virtual bool queueSheet(const FaxStudy& study, QString* error) = 0;
};

} // namespace talma::report
