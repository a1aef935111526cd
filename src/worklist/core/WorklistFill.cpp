/*
 * Turns a fill mode and the search boxes into one parameterized worklist statement, and runs a
 * fill with it. run() first reads the account's doctor list from docinfo and parses it for
 * non-Transcriptionists. It then either skips the statement for an empty list or opens the built
 * statement in PatientListQuery. The result is copied into WorklistList inside one update, keeping
 * the first row per patient id; the default filter, an id-descending sort and making the first row
 * current follow. The finished hook runs after Filled or Refused, never after Failed.
 */
#include "worklist/core/WorklistFill.h"

#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Statement.h"
#include "worklist/core/DoctorList.h"
#include "worklist/core/WorklistList.h"
#include "worklist/core/WorklistLog.h"

#include <QElapsedTimer>
#include <QSet>

namespace talma::worklist {

namespace {

enum class Mode { Full, Search, Letter };

// Any text other than "" and kSearchMode counts as a letter, so a longer prefix such as "Sm" is
// used the same way.
Mode modeOf(const QString& mode)
{
    if (mode.isEmpty())
        return Mode::Full;
    if (mode == kSearchMode)
        return Mode::Search;
    return Mode::Letter;
}

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Full:
        return "full";
    case Mode::Search:
        return "search";
    case Mode::Letter:
        return "letter";
    }
    return "";
}

// The doctor list's line: one placeholder per name, where the literals used to stand.
QString doctorPlaceholders(int count)
{
    // Example: three names give ":10, :11, :12"; no names give an empty string.
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral(":%1").arg(kFirstDoctorParam + i));
    return marks.join(QStringLiteral(", "));
}

void bindDoctors(Statement& s, const QStringList& doctors)
{
    // Each name is bound under the same number its placeholder carries, in list order, so name i
    // fills :(10+i).
    for (int i = 0; i < doctors.size(); ++i)
        s.params.append({QString::number(kFirstDoctorParam + i), doctors[i]});
}

void addConditions(Statement& s, const SearchBoxes& b)
{
    // Each filled box adds one condition and binds its value; empty boxes add nothing, so an
    // all-empty search runs with where 0=0 alone, plus the doctor list for non-Transcriptionists.
    if (!b.patientId.isEmpty()) {
        s.lines << QStringLiteral(" AND patientid=:1 ");
        s.params.append({QStringLiteral("1"), b.patientId});
    }
    if (!b.patientName.isEmpty()) {
        s.lines << QStringLiteral("AND patientname like :2 ");
        // Name and doctor match anywhere: "smi" is bound as "%smi%".
        s.params.append({QStringLiteral("2"), QStringLiteral("%") + b.patientName + QStringLiteral("%")});
    }
    if (!b.refDoctor.isEmpty()) {
        s.lines << QStringLiteral("AND doctorname like :3 ");
        s.params.append({QStringLiteral("3"), QStringLiteral("%") + b.refDoctor + QStringLiteral("%")});
    }
    if (!b.dos.isEmpty()) {
        s.lines << QStringLiteral("AND dos=:4");
        s.params.append({QStringLiteral("4"), b.dos});
    }
}

QString cell(const Query& q, int row, int column)
{
    const QVariant v = q.valueAt(row, column);
    // A null column reads as an empty string, so every text field of a row holds text.
    return v.isNull() ? QStringLiteral("") : v.toString();
}

} // namespace

Statement buildWorklistStatement(const QString& mode, bool transcriptionist, const QStringList& doctors,
                                 const SearchBoxes& boxes)
{
    Statement s;
    // Full mode orders by id and caps at 1000 rows for a Transcriptionist and at 500 otherwise.
    // Search and letter modes order by dates, and letter mode has no cap.
    switch (modeOf(mode)) {
    case Mode::Full:
        // A Transcriptionist's statements never name doctors, so the doctor list is neither placed
        // nor bound.
        if (transcriptionist) {
            s.lines << QStringLiteral(
                "select filename, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
                "dos,doctorname,soundstatus,transcriptionstatus  from worklist order by id desc limit 1000 ");
        } else {
            s.lines
                << QStringLiteral(
                       "select filename, id , patientid,patientname,CAST(exam as char(255)) as exam2, "
                       "status, "
                       "dos,doctorname,soundstatus,transcriptionstatus from worklist where doctorname in ")
                << QStringLiteral("(") << doctorPlaceholders(int(doctors.size())) << QStringLiteral(")")
                << QStringLiteral("order by id desc limit 500");
            bindDoctors(s, doctors);
        }
        break;
    case Mode::Search:
        if (transcriptionist) {
            s.lines << QStringLiteral(
                "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
                "dos,doctorname,soundstatus,transcriptionstatus from worklist where 0=0");
            addConditions(s, boxes);
            s.lines << QStringLiteral("order by dates desc limit 500");
        } else {
            s.lines << QStringLiteral(
                "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
                "dos,doctorname,soundstatus,transcriptionstatus  from worklist where 0=0");
            addConditions(s, boxes);
            s.lines << QStringLiteral("AND doctorname in ") << QStringLiteral("(")
                    << doctorPlaceholders(int(doctors.size())) << QStringLiteral(")")
                    << QStringLiteral("order by dates desc limit 500");
            bindDoctors(s, doctors);
        }
        break;
    case Mode::Letter:
        if (transcriptionist) {
            s.lines
                << QStringLiteral(
                       "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, "
                       "status, dos,doctorname,soundstatus,transcriptionstatus  from worklist where ( "
                       "patientname like :1 )")
                << QStringLiteral("order by dates  desc");
        } else {
            s.lines
                << QStringLiteral(
                       "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, "
                       "status, dos,doctorname,soundstatus,transcriptionstatus  from worklist where ( "
                       "patientname like :1 and doctorname in ")
                << QStringLiteral("(") << doctorPlaceholders(int(doctors.size())) << QStringLiteral("))")
                << QStringLiteral("order by dates  desc");
        }
        // The mode text is the name's start: "S" binds :1 as "S%".
        s.params.append({QStringLiteral("1"), mode + QStringLiteral("%")});
        if (!transcriptionist)
            bindDoctors(s, doctors);
        break;
    }
    return s;
}

WorklistFill::WorklistFill(TDataModule1& dm, const Session& session, WorklistList& list)
    : m_dm(dm), m_session(session), m_list(list)
{
}

QString WorklistFill::emptyDoctorListNote()
{
    return QStringLiteral("No referring doctors are assigned to your account, so your worklist is empty. "
                          "Please ask the reading service to assign them.");
}

QString WorklistFill::unreadableDoctorListMessage()
{
    return QStringLiteral(
        "The list of referring doctors stored for your account cannot be read, so the worklist "
        "was not loaded. Please ask the reading service to correct it.");
}

WorklistFill::Result WorklistFill::run(const QString& mode, const SearchBoxes& boxes)
{
    QElapsedTimer clock;
    clock.start();
    // Only the message is cleared here. The note and row count are reset after the doctor list
    // passes, so a Refused run or a failed read keeps the previous fill's note and count.
    m_message.clear();
    const bool transcriptionist = m_session.isTranscriptionist();

    // Every user's doctor list is read, even where the statement does not use it.
    Query my(m_dm.MySQLServer1, QStringLiteral("DoctorListQuery"));
    // A failed read returns Failed with the database's text and without the finished hook.
    if (!Statement{QStringLiteral("select folder from docinfo where id=:1")}
             .bind(QStringLiteral(":1"), m_session.idNumber())
             .openIn(my)) {
        qCWarning(lcWorklist) << "doctor list read failed, code" << my.lastErrorCode();
        m_message = my.lastError();
        return Result::Failed;
    }
    // An account with no docinfo row reads as an empty folder, which parses as an empty list.
    const QString folder = my.eof() ? QString() : my.text(QStringLiteral("folder"));

    QStringList doctors;
    bool noDoctors = false;
    // A Transcriptionist's list is read but never parsed, so its text cannot refuse the fill.
    if (!transcriptionist) {
        const std::optional<QStringList> parsed = parseDoctorList(folder);
        if (!parsed) {
            // Whatever the text holds never reaches the server; the user is told and is not left
            // behind a please-wait window, since a retry would meet the same text.
            qCWarning(lcWorklist) << "doctor list of account" << m_session.idNumber()
                                  << "is not a list of names," << folder.size() << "characters";
            m_message = unreadableDoctorListMessage();
            if (m_finished)
                m_finished();
            return Result::Refused;
        }
        doctors = *parsed;
        noDoctors = doctors.isEmpty();
    }

    Query& q = m_dm.PatientListQuery;
    m_note.clear();
    m_resultRows = 0;
    if (noDoctors) {
        // "doctorname in ()" is no statement at all: such an account simply has nothing to read.
        q.close();
        q.clear();
        m_note = emptyDoctorListNote();
    } else {
        const Statement s = buildWorklistStatement(mode, transcriptionist, doctors, boxes);
        // A failed statement returns Failed with the list as it was, since the list is touched
        // only after the statement opened.
        if (!s.openIn(q)) {
            qCWarning(lcWorklist) << "worklist statement failed, code" << q.lastErrorCode();
            m_message = q.lastError();
            return Result::Failed;
        }
        m_resultRows = q.recordCount();
    }

    // clearRows also drops the filter and the sort; every step up to endUpdate reaches the grid as
    // one reset.
    m_list.beginUpdate();
    m_list.clearRows();
    if (!noDoctors) {
        const int cId = q.fieldIndex(QStringLiteral("id"));
        const int cPatientId = q.fieldIndex(QStringLiteral("patientid"));
        const int cName = q.fieldIndex(QStringLiteral("patientname"));
        const int cStatus = q.fieldIndex(QStringLiteral("status"));
        const int cExam = q.fieldIndex(QStringLiteral("exam2"));
        const int cDos = q.fieldIndex(QStringLiteral("dos"));
        const int cDoctor = q.fieldIndex(QStringLiteral("doctorname"));
        const int cSound = q.fieldIndex(QStringLiteral("soundstatus"));
        const int cTrans = q.fieldIndex(QStringLiteral("transcriptionstatus"));

        // One row per patient: the first one the statement's order delivers, ids compared
        // without regard to letter case.
        QSet<QString> seen;
        seen.reserve(m_resultRows);
        // Example: ids P1, p1, P2 in that order keep the rows of P1 and P2; the p1 row is dropped
        // because P1 came first.
        for (int r = 0; r < m_resultRows; ++r) {
            const QString pid = cell(q, r, cPatientId);
            const QString key = pid.toCaseFolded();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            WorklistRow row;
            // A null or non-numeric id becomes 0.
            row.id = q.valueAt(r, cId).toLongLong();
            row.patientid = pid;
            row.patientname = cell(q, r, cName);
            row.status = cell(q, r, cStatus);
            row.exam2 = cell(q, r, cExam);
            row.dos = cell(q, r, cDos);
            row.doctorname = cell(q, r, cDoctor);
            row.soundstatus = cell(q, r, cSound);
            row.transcriptionstatus = cell(q, r, cTrans);
            m_list.append(std::move(row));
        }
    }
    m_list.setFiltered(false);
    // Every fill but a search opens on the rows whose soundstatus is exactly "no sound"; a search
    // shows all the rows it found.
    if (mode != kSearchMode) {
        m_list.setFilter(QStringLiteral("soundstatus='no sound'"));
        m_list.setFiltered(true);
    }
    m_list.sortByIdDescending();
    m_list.first();
    m_list.endUpdate();

    // Debug output of lcWorklist is off by default, since the category starts at info.
    qCDebug(lcWorklist) << "fill" << modeName(modeOf(mode)) << "read" << m_resultRows << "rows,"
                        << m_list.totalCount() << "patients in" << clock.elapsed() << "ms";
    if (m_finished)
        m_finished();
    return Result::Filled;
}

} // namespace talma::worklist
