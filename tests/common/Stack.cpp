/*
 * Builds the message shown when the service stack is down, assembles the objects a window needs,
 * and implements the shared test stack. A StackFixture first checks its scratch database; start
 * then connects the data module and probes the web server. The first failure is kept as the down
 * message and reported once per test. The file also opens study lists, inserts worklist rows, and
 * keeps cleanup callbacks that run newest first when the program ends.
 */
#include "common/Stack.h"

#include "data/StudyList.h"

#include <gtest/gtest.h>

#include <QList>

namespace talma::test {

QString stackDownMessage(const QString& service, const QString& detail)
{
    return QStringLiteral("The service stack is not reachable: %1 does not answer (%2). Start it with "
                          "\"./run services start\" after exporting this worktree's TALMA_* ports, and check "
                          "it with \"./run services status\".")
        .arg(service, detail.trimmed().isEmpty() ? QStringLiteral("no detail") : detail.trimmed());
}

Harness::Harness(const Settings& s, bool connect)
    : settings(s), dm(settings), web(settings.webBase()), ctx{settings, dm, web, session}
{
    if (connect)
        connected = dm.connectToServer();
}

// ScratchHolder is listed first among the bases, so db is built before Harness reads
// db.settings().
StackFixture::StackFixture(const QString& tag) : ScratchHolder(tag), Harness(db.settings(), false)
{
    if (!db.ok())
        setDown(QStringLiteral("the database server (through its socket in %1)").arg(stateDir()), db.error());
}

StackFixture::~StackFixture() = default;

bool StackFixture::start(const QString& webProbe)
{
    // If the scratch database failed in the constructor, start stops here before any connection is
    // tried.
    if (!m_down.isEmpty())
        return false;
    connected = dm.connectToServer();
    if (!connected) {
        setDown(QStringLiteral("the database server at %1:%2").arg(settings.dbHost).arg(settings.dbPort),
                dm.connectError());
        return false;
    }
    const WebResult probe = web.fetch(webProbe);
    if (!probe.ok()) {
        setDown(QStringLiteral("the web server at %1").arg(settings.webBase().toString()),
                probe.errorText.isEmpty()
                    ? QStringLiteral("HTTP status %1 for %2").arg(probe.status).arg(webProbe)
                    : probe.errorText);
        return false;
    }
    m_ready = true;
    return true;
}

void StackFixture::setDown(const QString& service, const QString& detail)
{
    m_ready = false;
    // Only the first cause is kept; later failures just clear the ready flag.
    if (m_down.isEmpty())
        m_down = stackDownMessage(service, detail);
}

void StackFixture::failTestIfDown() const
{
    if (m_ready)
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name())
             : QString();
    // The name has the form "Suite.Test". Repeated calls within one test add a single failure, and
    // outside any test the name is empty.
    if (name == m_reportedIn)
        return;
    m_reportedIn = name;
    ADD_FAILURE()
        << (m_down.isEmpty() ? QStringLiteral("the service stack was not started") : m_down).toStdString();
}

void StackFixture::closeSlots()
{
    for (Query* q : dm.slots_())
        q->close();
    if (m_ownList)
        m_ownList->close();
}

Query& StackFixture::studies()
{
    if (m_sessionList)
        return *m_sessionList;
    if (!m_ownList) {
        // Made on first use when no session list was named, and reused after that.
        m_ownList = std::make_unique<Query>(dm.MySQLServer1, QStringLiteral("WorklistQuery"));
        defineStudyList(*m_ownList);
    }
    return *m_ownList;
}

void StackFixture::openStudies(const QString& patientId)
{
    Query& list = studies();
    // The list is closed first so that it reopens with the new patient bound.
    list.close();
    list.bindText(QStringLiteral(":1"), patientId);
    if (!list.open())
        ADD_FAILURE() << "study list: " << list.lastError().toStdString();
}

void StackFixture::addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                               const QString& exam, const QString& extra)
{
    QString sql =
        QStringLiteral("insert into worklist set id = %1, filename = %2, patientid = %3, dos = %4, "
                       "exam = %5, %6;")
            .arg(id)
            .arg(sqlText(filename), sqlText(patientId), sqlText(dos), sqlText(exam), imageRowDefaults);
    // The extra columns go in a second statement so they may override the defaults.
    if (!extra.isEmpty())
        sql += QStringLiteral("update worklist set %1 where id = %2;").arg(extra).arg(id);
    db.exec(sql);
}

namespace {
QList<std::function<void()>>& releases()
{
    static QList<std::function<void()>> list;
    return list;
}
} // namespace

void releaseAtEnd(std::function<void()> release)
{
    releases().append(std::move(release));
}

void releaseAll()
{
    // The list is checked again after each call, so a release that registers another one gets that
    // one run too.
    while (!releases().isEmpty())
        releases().takeLast()();
}

} // namespace talma::test
