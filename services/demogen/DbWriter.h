#pragma once

// Writes a demo set into a database loaded from the reference schema, replacing
// whatever rows the demo tables held.

#include "DemoData.h"

#include <QSqlDatabase>

namespace talma::demogen {

struct DbWriteStats
{
    int voices = 0;
    int spokenClips = 0; // clips produced by speech synthesis rather than the tone
};

bool writeDemoSet(QSqlDatabase& db, const DemoSet& set, std::uint64_t seed, DbWriteStats* stats);

} // namespace talma::demogen
