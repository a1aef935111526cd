/*
 * Fills the demo tables of a database from a DemoSet. writeDemoSet empties every demo table with
 * TRUNCATE before any transaction is opened. It then opens one transaction and writes accounts,
 * worklist rows, voice clips, macros, and unique numbers with exam costs, in that order,
 * committing only if every step succeeded. Each step streams its rows through an SqlBatch with its
 * own chunk size; the first failed add or flush is logged to the talma.demogen category and
 * returns false, which makes writeDemoSet roll back. The helpers text, textOrNull, nullText and
 * nullBlob decide whether an empty value binds as an empty string or as NULL.
 */
#include "DbWriter.h"

#include "Pictures.h"
#include "SqlBatch.h"
#include "Voices.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcDemogen, "talma.demogen")

namespace talma::demogen {

namespace {

// Text columns are NOT NULL; a default-constructed QString would bind as NULL.
QVariant text(const QString& s)
{
    // A default QString is null, while QString::fromLatin1("") is empty but not null, so it binds
    // as an empty string; text(QString()) therefore fills editingstatus with "" rather than NULL.
    return s.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(s);
}

// Runs one statement outside any batch; on failure the statement itself and the driver's error are
// logged together before returning false.
bool run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qCCritical(lcDemogen).noquote() << "statement failed:" << sql << "-" << q.lastError().text();
        return false;
    }
    return true;
}

// Called once after a batch's last add; a false result from flush is logged with the batch's own
// error text, so callers only need to return the bool.
bool finish(SqlBatch& batch)
{
    if (!batch.flush()) {
        qCCritical(lcDemogen).noquote() << "insert failed:" << batch.error();
        return false;
    }
    return true;
}

// Expands to a return false in the enclosing function, so it only fits functions returning bool;
// the do/while(0) wrapper makes it one statement, which lets it follow an unbraced for, as in
// writeMacros and writeNumbersAndCosts.
#define TRY_ADD(batch, ...)                                                                                  \
    do {                                                                                                     \
        if (!(batch).add(__VA_ARGS__)) {                                                                     \
            qCCritical(lcDemogen).noquote() << "insert failed:" << (batch).error();                          \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

bool writeAccounts(QSqlDatabase& db, const DemoSet& set, quint64 seed)
{
    SqlBatch b(db, QStringLiteral("docinfo"),
               {QStringLiteral("id"), QStringLiteral("login"), QStringLiteral("password"),
                QStringLiteral("docname"), QStringLiteral("privilege"), QStringLiteral("title"),
                QStringLiteral("email"), QStringLiteral("folder"), QStringLiteral("fax"),
                QStringLiteral("signature")},
               50);
    // Empty strings become NULL here, not "". The referring-doctor accounts (ids 20 and up) carry
    // no login, password, email or folder, so those columns are NULL for them; docname and
    // privilege are bound as they are.
    auto textOrNull = [](const QString& s) { return s.isEmpty() ? nullText() : QVariant(s); };
    for (const Account& a : set.accounts) {
        TRY_ADD(b, {a.id, textOrNull(a.login), textOrNull(a.password), a.docname, a.privilege,
                    textOrNull(a.title), textOrNull(a.email), textOrNull(a.folder), textOrNull(a.fax),
                    a.hasSignature ? QVariant(signatureJpeg(a.docname, seed + a.id)) : nullBlob()});
    }
    return finish(b);
}

bool writeWorklist(QSqlDatabase& db, const DemoSet& set)
{
    // One row per image file rather than per study, so a study with three filenames yields three
    // rows that repeat every study column.
    SqlBatch b(db, QStringLiteral("worklist"),
               {QStringLiteral("filename"),
                QStringLiteral("patientid"),
                QStringLiteral("patientname"),
                QStringLiteral("exam"),
                QStringLiteral("dos"),
                QStringLiteral("dates"),
                QStringLiteral("doctorname"),
                QStringLiteral("status"),
                QStringLiteral("soundstatus"),
                QStringLiteral("transcriptionstatus"),
                QStringLiteral("editingstatus"),
                QStringLiteral("radiologistID"),
                QStringLiteral("radiologist"),
                QStringLiteral("fullpath"),
                QStringLiteral("uniquenumber"),
                QStringLiteral("impression"),
                QStringLiteral("resultat"),
                QStringLiteral("examreason"),
                QStringLiteral("ReportTimeStamp"),
                QStringLiteral("SoundByRadiologistID"),
                QStringLiteral("SoundByRadiologistName"),
                QStringLiteral("gif_filename"),
                QStringLiteral("docfoldername")},
               1000);
    for (const Study& s : set.studies) {
        // Studies without a stored report bind NULL; "New" studies have reportStored set with
        // empty text, so text() binds "" for them instead.
        const QVariant impression = s.reportStored ? text(s.impression) : nullText();
        const QVariant resultat = s.reportStored ? text(s.resultat) : nullText();
        for (const QString& file : s.filenames) {
            QString gif = file;
            // Case-insensitive, so "P1006_..._1.DCM" becomes "P1006_..._1.gif" just as a
            // lower-case ".dcm" would.
            gif.replace(QStringLiteral(".dcm"), QStringLiteral(".gif"), Qt::CaseInsensitive);
            TRY_ADD(b, {file,
                        s.patientid,
                        s.patientname,
                        s.exam,
                        s.dos,
                        s.date,
                        s.doctorname,
                        s.status,
                        s.soundstatus,
                        text(s.transcriptionstatus),
                        text(QString()),
                        s.radiologistID,
                        text(s.radiologist),
                        text(s.fullpath),
                        text(s.uniquenumber),
                        impression,
                        resultat,
                        s.examreason,
                        text(s.reportTimeStamp),
                        text(s.soundById),
                        text(s.soundByName),
                        gif,
                        text(s.docfolder)});
        }
    }
    return finish(b);
}

bool writeVoices(QSqlDatabase& db, const DemoSet& set, int* voices, int* spokenClips)
{
    // Clip audio keyed by voiceClip, so each distinct clip is produced once and reused by every
    // later study with the same clip. QVector::value yields an empty text for an index past
    // voiceTexts.
    QHash<int, QByteArray> clips;
    SqlBatch b(db, QStringLiteral("voices"),
               {QStringLiteral("patientid"), QStringLiteral("dos"), QStringLiteral("exam"),
                QStringLiteral("impressionvoice")},
               16);
    for (const Study& s : set.studies) {
        if (!s.hasVoice)
            continue;
        if (!clips.contains(s.voiceClip)) {
            bool spoken = false;
            clips.insert(s.voiceClip, dictationWav(set.voiceTexts.value(s.voiceClip), s.voiceClip, &spoken));
            // spokenClips counts distinct clips that came from speech synthesis, while voices
            // counts rows; both are owned by the caller and start at zero there.
            if (spoken)
                ++*spokenClips;
        }
        TRY_ADD(b, {s.patientid, s.dos, s.exam, clips.value(s.voiceClip)});
        ++*voices;
    }
    return finish(b);
}

bool writeMacros(QSqlDatabase& db, const DemoSet& set)
{
    // Each macro row is followed by one groups_and_macros row per group it lists, so a macro with
    // an empty group list gets no link row and one with {1, 2} gets two.
    SqlBatch m(db, QStringLiteral("macro"),
               {QStringLiteral("macroid"), QStringLiteral("title"), QStringLiteral("impression"),
                QStringLiteral("result"), QStringLiteral("userid")},
               100);
    SqlBatch g(db, QStringLiteral("groups_and_macros"),
               {QStringLiteral("groupid"), QStringLiteral("macroid")}, 100);
    for (const Macro& macro : set.macros) {
        TRY_ADD(m, {macro.macroid, macro.title, macro.impression, macro.result, macro.userid});
        for (int group : macro.groups)
            TRY_ADD(g, {group, macro.macroid});
    }
    // Short-circuit order: if the macro batch fails, the group batch is never flushed.
    if (!finish(m) || !finish(g))
        return false;

    // A single row with ID 1, so a chunk size of 1 is enough.
    SqlBatch speed(db, QStringLiteral("speedmacro"),
                   {QStringLiteral("ID"), QStringLiteral("impression"), QStringLiteral("result")}, 1);
    TRY_ADD(speed, {1, set.speedImpression, set.speedResult});
    return finish(speed);
}

bool writeNumbersAndCosts(QSqlDatabase& db, const DemoSet& set)
{
    // The numbers already drawn must be taken in getunumber, so the next draw is new.
    SqlBatch n(db, QStringLiteral("getunumber"), {QStringLiteral("id"), QStringLiteral("test")}, 1000);
    // With numberedStudies at 0 the loop adds nothing and only the flush runs.
    for (int i = 1; i <= set.numberedStudies; ++i)
        TRY_ADD(n, {i, 1});
    if (!finish(n))
        return false;
    SqlBatch c(db, QStringLiteral("examcost"), {QStringLiteral("exam"), QStringLiteral("cost")}, 100);
    for (const ExamCost& cost : set.examCosts)
        TRY_ADD(c, {cost.exam, cost.cost});
    return finish(c);
}

} // namespace

// On success every demo table holds only the rows of this set; on any failure the transaction is
// rolled back and false is returned.
bool writeDemoSet(QSqlDatabase& db, const DemoSet& set, std::uint64_t seed, DbWriteStats* stats)
{
    // Truncate rather than delete: ids restart at 1, so every run yields the same ids.
    for (const char* table : {"worklist", "docinfo", "voices", "macro", "groups_and_macros", "speedmacro",
                              "faxoutbox", "getunumber", "examcost"}) {
        // faxoutbox is emptied here, but no step writes rows into it.
        if (!run(db, QStringLiteral("TRUNCATE TABLE ") + QString::fromLatin1(table)))
            return false;
    }
    int voices = 0;
    int spoken = 0;
    // The steps run left to right and stop at the first false, so later steps are skipped and
    // commit is never attempted; a failure of transaction() itself also skips every write and
    // lands in the rollback.
    if (!db.transaction() || !writeAccounts(db, set, seed) || !writeWorklist(db, set) ||
        !writeVoices(db, set, &voices, &spoken) || !writeMacros(db, set) || !writeNumbersAndCosts(db, set) ||
        !db.commit()) {
        qCCritical(lcDemogen).noquote() << "writing the demo set failed:" << db.lastError().text();
        db.rollback();
        return false;
    }
    // stats may be null and is filled only after a successful commit.
    if (stats) {
        stats->voices = voices;
        stats->spokenClips = spoken;
    }
    return true;
}

} // namespace talma::demogen
