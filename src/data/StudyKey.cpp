#include "data/StudyKey.h"

#include "data/Query.h"

namespace talma {

StudyKey StudyKey::fromRow(const Query& rows)
{
    // The study list's exam column is the stored exam cut the same way.
    return of(rows.text(QStringLiteral("patientid")), rows.text(QStringLiteral("dos")),
              rows.text(QStringLiteral("exam")));
}

} // namespace talma
