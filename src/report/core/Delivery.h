#pragma once

#include "data/Outcome.h"
#include "report/core/ReportStudy.h"

#include <QByteArray>
#include <QString>

namespace talma {
class TDataModule1;
class WebClient;
} // namespace talma

namespace talma::report {

// The working folder's copy of the sheet for the fax queue and the mail.
QString reportPdfName();

// Puts the sheet into the fax queue for `number` (not ok: the database's text): the study's one queue row is
// overwritten, or made when there is none. Two workstations queueing the same study at once would both find
// no row and both insert one, so the look-up and the write hold a server-side lock named after the study key
// (the queue table has no unique key to lean on).
Outcome queueFax(TDataModule1& dm, const ReportStudy& study, const QString& number, const QByteArray& pdf);

struct MailOutcome
{
    // The step that failed; NotTried until mailReport has gone through its steps.
    enum class Step { NotTried, None, ReadFile, Upload, Gateway };
    Step failed = Step::NotTried;
    QString error;
    QString attachmentName;
    bool ok() const { return failed == Step::None; }
};

// A fresh attachment name: an upper-case GUID without braces, then ".pdf".
QString newAttachmentName();

// Uploads the PDF at `pdfPath` under a fresh attachment name, then asks the server's mail gateway
// to send it to `address`. Stops at the first step that fails; the form fields are
// percent-encoded, so the address reaches the gateway exactly as typed.
MailOutcome mailReport(WebClient& web, const QString& pdfPath, const QString& address);

} // namespace talma::report
