#include "media/core/StudyRows.h"

#include "data/ImageNames.h"
#include "data/Query.h"

namespace talma::media {

StudyRows readStudyRows(Connection& connection, const StudyKey& study)
{
    StudyRows out;
    Query q(connection, QStringLiteral("StudyRowsQuery"));
    // The study comes from the study list, whose exam is cut to 255 characters: compared cut the
    // same way, a longer exam still finds its own rows.
    q.addLine(
        QStringLiteral("select * from worklist where dos =:1 and patientid =:2 and CAST(exam as char(255)) "
                       "=:3 order by id desc"));
    q.bindText(QStringLiteral(":1"), study.dos);
    q.bindText(QStringLiteral(":2"), study.patientId);
    q.bindText(QStringLiteral(":3"), study.listedExam);
    if (!q.open()) {
        out.error = q.lastError();
        return out;
    }
    out.read = true;
    q.first();
    out.patientName = q.text(QStringLiteral("patientname"));
    out.resultat = q.text(QStringLiteral("resultat"));
    out.impression = q.text(QStringLiteral("impression"));
    const int column = q.fieldIndex(QStringLiteral("filename"));
    for (int row = 0; row < q.recordCount(); ++row)
        out.jpegNames.append(images::jpegName(q.valueAt(row, column).toString()));
    return out;
}

} // namespace talma::media
