#pragma once

// The two password-protected files the web server hands out: the signature database the
// workstation prints signatures from, and the empty CD database it fills on export.

#include "DemoData.h"

#include <QString>

namespace talma::demogen {

bool writeLocalDatabases(const QString& root, const DemoSet& set, std::uint64_t seed, const QString& password,
                         QString* error);

} // namespace talma::demogen
