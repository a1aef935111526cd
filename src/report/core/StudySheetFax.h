#pragma once

#include <QString>

namespace talma::report {

// The study whose report sheet goes to the fax queue, with what its queue row carries.
struct FaxStudy
{
    QString dos;
    QString patientId;
    QString exam; // as the study list gives it (cut to 255 characters), as the queue row keys it
    QString patientName;
    QString doctorName;
    QString radiologist;
    QString radiologistId; // whose report it now is, and whose signature the sheet carries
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
