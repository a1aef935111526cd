/*
 * Holds the status filter's choices, applies one to the rows already in the list, and builds the
 * daily-report address.
 */
#include "worklist/core/WorklistActions.h"

#include "data/DataModule.h"
#include "data/WebClient.h"
#include "worklist/core/WorklistList.h"
#include "worklist/core/WorklistLog.h"

namespace talma::worklist {

const QList<StatusFilterItem>& statusFilterItems()
{
    // Built once, on the first call, and shared by every later call.
    static const QList<StatusFilterItem> items{
        {QStringLiteral("Dictated"), QStringLiteral("soundstatus='Dictated'")},
        {QStringLiteral("No sound"), QStringLiteral("soundstatus='no sound'")},
        // A reset report's "New" stays out: the comparison is exact.
        {QStringLiteral("New"), QStringLiteral("status='NEW'")},
        {QStringLiteral("Final"), QStringLiteral("status='Final'")},
        {QStringLiteral("All"), QString()},
    };
    return items;
}

bool applyStatusFilter(WorklistList& list, const QString& item)
{
    const auto& items = statusFilterItems();
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const StatusFilterItem& i) { return i.item == item; });
    if (it == items.end())
        return false;
    // Wrapped in one update, so the views see a single reset and one currentChanged however many
    // steps change the list.
    list.beginUpdate();
    list.setFiltered(false);
    if (!it->expression.isEmpty()) {
        list.setFilter(it->expression);
        list.setFiltered(true);
    }
    list.sortByIdDescending();
    list.first();
    list.endUpdate();
    return true;
}

QUrl dailyReportUrl(const WebClient& web, const QString& accountId)
{
    // Percent-encoding keeps characters such as & or # in the id from starting a new query item or
    // a fragment.
    return web.url(QStringLiteral("dailyreport.cfm?docname=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(accountId)));
}

} // namespace talma::worklist
