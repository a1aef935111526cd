#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace talma::test {

// One message as the stack's mail peer stored it: its envelope, its header fields, its body and
// the attachments in it.
struct ReceivedMail
{
    QString file;
    QString envelopeFrom;
    QStringList envelopeTo;
    QString to;
    QMap<QString, QString> headers; // lower-case names, folded lines joined
    QByteArray body;                // after the header, line ends as "\n"
    QStringList attachmentNames;
    QList<QByteArray> attachments; // decoded
};

// The messages in the stack's mail peer's inbox, by file name.
QStringList inboxFiles();
// The messages stored since `before` was listed.
QList<ReceivedMail> mailsSince(const QStringList& before);

} // namespace talma::test
