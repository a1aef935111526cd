/*
 * Writes bytes through QSaveFile, which commits the whole file or nothing, and fetches a web path
 * into a file that way. Both report failures as an Outcome naming the path.
 */
#include "media/core/SafeFetch.h"

#include "data/WebClient.h"

#include <QDir>
#include <QObject>
#include <QSaveFile>

namespace talma::media {

Outcome writeInPlace(const QString& target, const QByteArray& bytes)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Outcome::failure(QObject::tr("%1 cannot be written: %2")
                                    .arg(QDir::toNativeSeparators(target), file.errorString()));
    }
    return Outcome::success();
}

Outcome fetchIntoPlace(WebClient& web, const QString& webPath, const QString& target)
{
    const WebResult r = web.fetch(webPath);
    if (!r.ok()) {
        // A failed answer without an error text is named by its status, as "status 404".
        const QString why = r.errorText.isEmpty() ? QObject::tr("status %1").arg(r.status) : r.errorText;
        return Outcome::failure(QObject::tr("%1 could not be downloaded (%2)").arg(webPath, why));
    }
    return writeInPlace(target, r.body);
}

} // namespace talma::media
