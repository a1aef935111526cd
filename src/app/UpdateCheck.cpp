/*
 * Fetches the info file through WebClient with a size limit, parses its [update] section and emits
 * newerVersionOffered for a higher version not yet announced in this run. m_pending links the two
 * halves: start sets it, the reply clears it, and any reply that arrives while it is false is
 * ignored. finished follows every reply that is handled.
 */
#include "app/UpdateCheck.h"

#include "app/AppLog.h"

#include <QPointer>

namespace talma::app {

UpdateCheck::UpdateCheck(WebClient& web, int currentVersion, QObject* parent)
    : QObject(parent), m_web(web), m_current(currentVersion)
{
}

UpdateCheck::~UpdateCheck()
{
    // The flag is cleared before the abort, so onReply drops any reply the abort may deliver.
    m_pending = false;
    m_request.abort();
}

bool UpdateCheck::start()
{
    if (m_pending)
        return false;
    m_pending = true;
    // The callback checks the guarded pointer, so a reply that arrives after this object is gone
    // goes nowhere.
    QPointer<UpdateCheck> self(this);
    m_request = m_web.get(
        infoFile(),
        [self](const WebResult& result) {
            if (self)
                self->onReply(result);
        },
        kMaxInfoFile);
    return true;
}

void UpdateCheck::onReply(const WebResult& result)
{
    // A second reply, or one that arrives after the destructor began, emits nothing.
    if (!m_pending)
        return;
    m_pending = false;
    if (result.aborted) {
        emit finished();
        return;
    }
    if (!result.ok()) {
        qCDebug(lcApp) << "update check: no info file" << result.status << result.errorText;
        emit finished();
        return;
    }
    const std::optional<UpdateOffer> offer = parse(result.body);
    if (!offer) {
        qCInfo(lcApp) << "update check: the info file is not readable";
    } else if (offer->version > m_current && !m_announced.contains(offer->version)) {
        m_announced.insert(offer->version);
        qCInfo(lcApp) << "update check: version" << offer->version << "offered";
        emit newerVersionOffered(offer->version, offer->url);
    }
    emit finished();
}

std::optional<UpdateOffer> UpdateCheck::parse(const QByteArray& text)
{
    bool inUpdate = false;
    std::optional<int> version;
    QUrl url;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // Lines are trimmed, so Windows line ends work; blank lines and lines starting with ; or #
        // are skipped.
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Only keys under [update], in any letter case, count; any other section header
            // switches them off until the next [update].
            inUpdate = line.toLower() == "[update]";
            continue;
        }
        if (!inUpdate)
            continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no '=' and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "version") {
            bool ok = false;
            const int v = value.toInt(&ok);
            // One bad version line, such as version=0 or version=abc, rejects the whole file, even
            // if a good line follows.
            if (!ok || v <= 0)
                return std::nullopt;
            version = v;
        } else if (key == "url") {
            // A later url line replaces an earlier one.
            url = QUrl(QString::fromUtf8(value), QUrl::StrictMode);
        }
    }
    // Only a web address is worth telling the user about: anything else could point them at a
    // local file or an odd scheme.
    const QString scheme = url.scheme().toLower();
    if (!version || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return UpdateOffer{*version, url};
}

} // namespace talma::app
