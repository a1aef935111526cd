#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talma::worklist {

// An account's doctor list is stored as SQL string literals: 'Dr. A', 'Dr. O''Brien'.
// Parsing it lets every name travel as a bound value instead of as statement text.
// nullopt: the text is not such a list. An empty or blank text is an empty list.
std::optional<QStringList> parseDoctorList(const QString& folder);

} // namespace talma::worklist
