/*
 * Prints the report sheet of each final study dated within a range, through a StudySheetPrinter,
 * and reports progress through optional hooks. run() opens a statement of its own over the
 * worklist table and checks for a printer only when rows exist. For each row it moves the cursor,
 * builds the sheet from that row and prints it. A failed job is reported and the loop goes on, so
 * the outcome counts how many of the total were printed.
 */
#include "report/core/BatchPrint.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Statement.h"

namespace talma::report {

QStringList BatchPrint::statement()
{
    return {
        QStringLiteral(
            "select distinct dates, soundstatus, patientid, patientname, status, dos , CAST(exam as "
            "char(255)) as exam, radiologistID,doctorname,"),
        QStringLiteral(
            "radiologist,SoundByRadiologistID,SoundByRadiologistName, fullpath , uniquenumber from "
            "worklist where dates between :1 and :2  and status =:3 order by dates  DESC"),
    };
}

BatchOutcome BatchPrint::run(const QDate& from, const QDate& to, const Hooks& hooks)
{
    BatchOutcome out;
    // A statement object of its own: the viewer's study list stays as the viewer left it, so a
    // batch can never move the study the viewer acts on.
    Query q(m_dm.MySQLServer1, QStringLiteral("BatchStudiesQuery"));
    Statement selection;
    selection.lines = statement();
    selection.bind(QStringLiteral(":1"), from).bind(QStringLiteral(":2"), to);
    selection.bind(QStringLiteral(":3"), QStringLiteral("Final"));
    if (!selection.openIn(q)) {
        out.kind = BatchOutcome::Kind::DatabaseError;
        out.error = q.lastError();
        return out;
    }
    out.total = q.recordCount();
    // An empty range ends as Finished with total 0 even without a printer; a printer is needed
    // only once there is a row to print.
    if (out.total > 0 && !m_printer.hasPrinter()) {
        out.kind = BatchOutcome::Kind::NoPrinter;
        return out;
    }
    for (int row = 0; row < out.total; ++row) {
        // The printer's build reads the statement's current row, so the cursor has to be on this
        // row before build() is called.
        q.moveTo(row);
        const BatchStep step{row + 1, out.total, q.text(QStringLiteral("patientname")),
                             q.text(QStringLiteral("patientid")), q.text(QStringLiteral("exam"))};
        if (hooks.started)
            hooks.started(step);
        const QStringList messages = m_printer.build(q);
        if (!messages.isEmpty() && hooks.buildMessages)
            hooks.buildMessages(step, messages);
        const SheetJobResult job = m_printer.print();
        if (job.printed)
            ++out.printed;
        else if (hooks.printFailed)
            hooks.printFailed(step, job.error);
    }
    out.kind = BatchOutcome::Kind::Finished;
    return out;
}

} // namespace talma::report
