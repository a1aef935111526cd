#include "report/core/BatchPrint.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Statement.h"

namespace talma::report {

namespace {

// Puts the study-list slot back as the batch found it: its patient statement, its patient and,
// when it was open, that patient's studies with the same current row. The viewer may still
// show that list behind the worklist, and must never act on a batch row of another patient.
class StudyListKeeper
{
public:
    explicit StudyListKeeper(Query& q)
        : m_q(q), m_lines(q.lines()), m_patient(q.boundValue(QStringLiteral(":1"))), m_wasOpen(q.isOpen()),
          m_row(q.recNo())
    {
    }
    ~StudyListKeeper()
    {
        m_q.close();
        m_q.setLines(m_lines);
        if (m_patient.isValid())
            m_q.bindValue(QStringLiteral(":1"), m_patient);
        if (m_wasOpen && m_q.open() && m_row >= 0)
            m_q.moveTo(m_row);
    }
    StudyListKeeper(const StudyListKeeper&) = delete;
    StudyListKeeper& operator=(const StudyListKeeper&) = delete;

private:
    Query& m_q;
    QStringList m_lines;
    QVariant m_patient;
    bool m_wasOpen;
    int m_row;
};

} // namespace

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
    Query& q = m_dm.WorklistQuery;
    StudyListKeeper keeper(q);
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
    if (out.total > 0 && !m_printer.hasPrinter()) {
        out.kind = BatchOutcome::Kind::NoPrinter;
        return out;
    }
    for (int row = 0; row < out.total; ++row) {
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
