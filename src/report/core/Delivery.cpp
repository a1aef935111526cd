/*
 * Sends a finished report sheet off the workstation in two ways. queueFax() writes the PDF into
 * the fax queue table while holding a server-side lock named after the study. mailReport() uploads
 * the PDF file to the web server, then asks its mail gateway to send it under the generated
 * attachment name. reportPdfName() and newAttachmentName() supply the fixed working-folder file
 * name and a fresh random upload name.
 */
#include "report/core/Delivery.h"

#include "data/DataModule.h"
#include "data/WebClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

namespace talma::report {

QString reportPdfName()
{
    return QStringLiteral("report.pdf");
}

namespace {

// Lock names are at most 64 characters; the key itself can be far longer (the exam is free text).
QString faxLockName(const ReportStudy& s)
{
    // Hashing keeps the name a fixed length: "talma.fax." is 10 characters, and the 40 hex digits
    // of SHA-1 bring it to 50, under the limit of 64.
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QString& part : {s.key.patientId, s.key.dos, s.key.listedExam}) {
        h.addData(part.toUtf8());
        // The separator keeps different splits of the key from hashing alike, such as patient "ab"
        // with date "c" against patient "a" with date "bc".
        h.addData(QByteArrayView("\x1f", 1));
    }
    return QStringLiteral("talma.fax.") + QString::fromLatin1(h.result().toHex());
}

constexpr int kLockWaitSeconds = 30;

} // namespace

Outcome queueFax(TDataModule1& dm, const ReportStudy& study, const QString& number, const QByteArray& pdf)
{
    Query lock(dm.MySQLServer1, QStringLiteral("FaxLock"));
    const QString name = faxLockName(study);
    lock.setLines({QStringLiteral("select GET_LOCK(:1, :2) as got")});
    lock.bindText(QStringLiteral("1"), name);
    lock.bindInt(QStringLiteral("2"), kLockWaitSeconds);
    if (!lock.open())
        return {false, lock.lastError()};
    // GET_LOCK gives 1 once the lock is held. Any other result, such as 0 when the 30-second wait
    // runs out, ends here without touching the queue, and nothing needs releasing.
    if (lock.integer(QStringLiteral("got")) != 1)
        return {false, QObject::tr("Another workstation is queueing this study's fax; try again")};

    // The shared blob statement is closed and emptied first, so no lines or binds left from an
    // earlier use reach this look-up.
    Query& q = dm.blobquery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select * from faxoutbox where patientid=:1 and dos=:2 and exam =:3"));
    q.bindText(QStringLiteral("1"), study.key.patientId);
    q.bindText(QStringLiteral("2"), study.key.dos);
    q.bindText(QStringLiteral("3"), study.key.listedExam);
    Outcome out{true, {}};
    if (q.open()) {
        if (q.recordCount() > 0) {
            // An existing queue row is reused: a second fax of the same study replaces the first
            // one's number and PDF and sets the row back to NEW.
            q.first();
            q.edit();
        } else {
            q.insert();
        }
        // An empty text is a value of its own; a null one would be refused by the NOT NULL columns.
        auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
        q.setField(QStringLiteral("PATIENTNAME"), text(study.patientName));
        q.setField(QStringLiteral("status"), QStringLiteral("NEW"));
        q.setField(QStringLiteral("faxnumber"), text(number));
        q.setField(QStringLiteral("dos"), text(study.key.dos));
        q.setField(QStringLiteral("patientid"), text(study.key.patientId));
        q.setField(QStringLiteral("exam"), text(study.key.listedExam));
        q.setField(QStringLiteral("doctorname"), text(study.doctorName));
        q.setBlob(QStringLiteral("myfile"), pdf);
        if (!q.post(QStringLiteral("faxoutbox"), QStringLiteral("id"))) {
            out = {false, q.lastError()};
            // Cancelling drops the unposted edit or insert, so the shared statement is not left in
            // that state.
            q.cancel();
        }
    } else {
        out = {false, q.lastError()};
    }

    // Reached on every path once the lock was taken, whether the post succeeded or failed.
    lock.setLines({QStringLiteral("select RELEASE_LOCK(:1) as released")});
    lock.bindText(QStringLiteral("1"), name);
    lock.open(); // a lost session has let go of the lock with it
    return out;
}

QString newAttachmentName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
}

MailOutcome mailReport(WebClient& web, const QString& pdfPath, const QString& address)
{
    MailOutcome out;
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.failed = MailOutcome::Step::ReadFile;
        out.error = file.errorString();
        return out;
    }
    const QByteArray pdf = file.readAll();
    file.close();

    // The name is set before the upload, so the caller sees which name was tried even when a later
    // step fails.
    out.attachmentName = newAttachmentName();
    const WebResult upload =
        web.postFile(QStringLiteral("saveattachedfile.cfm"), QStringLiteral("Userfile"), out.attachmentName,
                     pdf, QStringLiteral("Application/octet-string"));
    if (!upload.ok()) {
        out.failed = MailOutcome::Step::Upload;
        out.error = upload.errorText;
        return out;
    }
    const WebResult gateway = web.postForm(
        QStringLiteral("emailgateway.cfm"),
        {{QStringLiteral("email"), address}, {QStringLiteral("myfilename"), out.attachmentName}});
    if (!gateway.ok()) {
        out.failed = MailOutcome::Step::Gateway;
        out.error = gateway.errorText;
        return out;
    }
    out.failed = MailOutcome::Step::None;
    return out;
}

} // namespace talma::report
