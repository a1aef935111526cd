/*
 * Turns the stored .eml files of the mail inbox folder into ReceivedMail records. Each file has
 * its line ends made "\n", is split into header and body at the first blank line, and has its
 * header fields parsed with folded lines joined. The envelope fields are moved out of the headers
 * into their own members. When the content type names a quoted boundary, the body is cut into
 * parts, and each part marked as an attachment is decoded from base64. A caller lists inboxFiles()
 * before an action and passes that list to mailsSince() to get only the messages that came after.
 */
#include "common/MailInbox.h"

#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <utility>

namespace talma::test {

namespace {

// Header fields of one MIME entity by lower-case name, folded lines joined.
QMap<QString, QString> headerFields(const QByteArray& head)
{
    QMap<QString, QString> fields;
    QString last;
    for (const QByteArray& line : head.split('\n')) {
        // A line starting with a space or tab continues the last field and is added after one
        // space, so "Subject: a" then " b" gives "a b". A continuation before any named field
        // falls through and is dropped for lacking a colon.
        if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t') && !last.isEmpty()) {
            fields[last] += QLatin1Char(' ') + QString::fromLatin1(line.trimmed());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon, and lines that start with one, since they have no name.
        if (colon <= 0)
            continue;
        last = QString::fromLatin1(line.left(colon)).trimmed().toLower();
        // insert() replaces an earlier value, so a repeated field keeps only its last occurrence.
        fields.insert(last, QString::fromLatin1(line.mid(colon + 1)).trimmed());
    }
    return fields;
}

// Only a quoted value matches, so boundary=abc without quotes gives an empty string. `name` is
// used as pattern text as it stands.
QString headerParameter(const QString& field, const QString& name)
{
    const QRegularExpression re(name + QStringLiteral("=\"([^\"]*)\""),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(field).captured(1);
}

std::pair<QByteArray, QByteArray> splitEntity(const QByteArray& entity)
{
    // Without a blank line the whole entity counts as header and the body is empty; "A: 1\n\nbody"
    // gives {"A: 1", "body"}.
    const qsizetype split = entity.indexOf("\n\n");
    if (split < 0)
        return {entity, {}};
    return {entity.left(split), entity.mid(split + 2)};
}

// Splits on a separator of several bytes and keeps empty pieces, so there is always one more part
// than matches: "a--b--" on "--" gives "a", "b", "".
QList<QByteArray> splitOn(const QByteArray& text, const QByteArray& separator)
{
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(separator, from)) >= 0; from = at + separator.size())
        parts << text.mid(from, at - from);
    parts << text.mid(from);
    return parts;
}

} // namespace

QStringList inboxFiles()
{
    // File names only, not paths, so they can be compared with a list taken earlier.
    return QDir(mailInbox()).entryList({QStringLiteral("*.eml")}, QDir::Files);
}

QList<ReceivedMail> mailsSince(const QStringList& before)
{
    QList<ReceivedMail> out;
    for (const QString& file : inboxFiles()) {
        // Files are matched by name only, and a file that cannot be opened is skipped without
        // notice.
        if (before.contains(file))
            continue;
        QFile f(QDir(mailInbox()).filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray raw = f.readAll();
        // Done before splitting, so the "\n\n" search also finds the blank line of a mail stored
        // with CRLF line ends.
        raw.replace("\r\n", "\n");
        const auto [head, body] = splitEntity(raw);
        const auto fields = headerFields(head);
        ReceivedMail mail;
        mail.file = file;
        mail.body = body;
        mail.envelopeFrom = fields.value(QStringLiteral("x-envelope-from"));
        for (const QString& to :
             fields.value(QStringLiteral("x-envelope-to")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            mail.envelopeTo << to.trimmed();
        mail.to = fields.value(QStringLiteral("to"));
        mail.headers = fields;
        mail.headers.remove(QStringLiteral("x-envelope-from"));
        mail.headers.remove(QStringLiteral("x-envelope-to"));
        const QString boundary =
            headerParameter(fields.value(QStringLiteral("content-type")), QStringLiteral("boundary"));
        if (!boundary.isEmpty()) {
            // The preamble and the closing "--" piece normally have no attachment disposition and
            // are skipped below.
            for (const QByteArray& part : splitOn(body, "--" + boundary.toLatin1())) {
                // Drops the line end after the delimiter so the part's header starts at its first
                // byte.
                const auto [partHead, partBody] = splitEntity(part.mid(part.startsWith('\n') ? 1 : 0));
                const auto partFields = headerFields(partHead);
                const QString disposition = partFields.value(QStringLiteral("content-disposition"));
                // The match is case-sensitive, and inline parts are left out.
                if (!disposition.startsWith(QLatin1String("attachment")))
                    continue;
                mail.attachmentNames << headerParameter(disposition, QStringLiteral("filename"));
                // Decoded as base64 whatever transfer encoding the part declares; names and data
                // stay at the same index.
                mail.attachments << QByteArray::fromBase64(partBody);
            }
        }
        out << mail;
    }
    return out;
}

} // namespace talma::test
