#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace talma::test {

// One message as the stack's mail peer stored it: the envelope it was delivered to and the PDF
// attachments the gateway put in it.
struct InboxMail
{
    QStringList envelopeTo;
    QString to;
    QStringList attachmentNames;
    QList<QByteArray> attachments;
};

// The messages in the stack's mail peer's inbox, by file name.
QStringList inboxMessageFiles();
// The messages stored since `before` was listed.
QList<InboxMail> inboxMailsSince(const QStringList& before);

} // namespace talma::test
