#include "data/StudyKey.h"

#include "data/Query.h"

namespace talma {

StudyKey StudyKey::fromRow(const Query& rows)
{
    StudyKey k;
    k.patientId = rows.text(QStringLiteral("patientid"));
    k.dos = rows.text(QStringLiteral("dos"));
    k.exam = rows.text(QStringLiteral("exam"));
    // The study list's exam column is the stored exam cut the same way.
    k.listedExam = k.exam.left(255);
    return k;
}

} // namespace talma
