#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace talma {
class WebClient;
}

namespace talma::worklist {

class WorklistList;

// The status filter's items, in the order the box lists them, with the filter each sets.
// An empty expression ("All") leaves the filter off.
struct StatusFilterItem
{
    QString item;
    QString expression;
};
const QList<StatusFilterItem>& statusFilterItems();

// Re-filters the rows already loaded; no statement runs. Sorts by id descending and makes the
// first row current. False for a text that is not one of the items: nothing changes.
bool applyStatusFilter(WorklistList& list, const QString& item);

// The daily report page of an account on the study web server. The id is numeric but goes in
// encoded all the same, so no stored value can reshape the address.
QUrl dailyReportUrl(const WebClient& web, const QString& accountId);

} // namespace talma::worklist
