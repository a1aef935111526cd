#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

#include <QString>

#include <functional>
#include <memory>

namespace talma::test {

// What a test says when a piece of the service stack cannot be reached: which piece, why, and how
// to bring the stack up. A broken stack fails the run; it never skips its way to a green one.
QString stackDownMessage(const QString& service, const QString& detail);

// The pieces a window needs, around given settings; the data module is connected when asked.
struct Harness
{
    explicit Harness(const Settings& s, bool connect = true);
    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session;
    Context ctx;
    bool connected = false;
};

// Holds the scratch database ahead of the harness that is built on its settings.
struct ScratchHolder
{
    explicit ScratchHolder(const QString& tag) : db(tag) {}
    ScratchDatabase db;
};

// The stack one test program shares: a scratch database of its own with a harness on it, checked
// against the running services once. A suite's stack derives from it, writes its own rows and
// files, then calls start(); tests reach it through sharedStack<T>() (or the suite's get()).
class StackFixture : public ScratchHolder, public Harness
{
public:
    explicit StackFixture(const QString& tag);
    virtual ~StackFixture();
    StackFixture(const StackFixture&) = delete;
    StackFixture& operator=(const StackFixture&) = delete;

    bool ready() const { return m_ready; }
    QString downMessage() const { return m_down; }
    // Adds a failure to the running test, once per test, when the stack is down.
    void failTestIfDown() const;

    // Closes every statement slot of the data module, and the stack's own study list.
    void closeSlots();
    // Binds the patient and opens the study list, as the worklist hands a patient over.
    void openStudies(const QString& patientId);
    // The study list the tests open and move: the reading session's of the suite's viewer once
    // useStudyList() named it, else a list of the stack's own (for cores without a session).
    Query& studies();
    void useStudyList(Query* sessionList) { m_sessionList = sessionList; }
    // One image row of the worklist table; `extra` is "column = value" SQL pieces that may
    // override the defaults.
    void addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                     const QString& exam, const QString& extra = {});

protected:
    // Connects the data module and fetches `webProbe` from the web server; false (and down) when
    // the database server or the web server does not answer.
    bool start(const QString& webProbe = QStringLiteral("talmaviewer.inf"));
    void setDown(const QString& service, const QString& detail);
    // "column = value" pieces every image row of this stack gets besides the patient's.
    QString imageRowDefaults =
        QStringLiteral("patientname = 'DOE^JANE', dates = '2024-04-15', doctorname = 'Dr Who'");

private:
    std::unique_ptr<Query> m_ownList;
    Query* m_sessionList = nullptr;
    bool m_ready = false;
    QString m_down;
    mutable QString m_reportedIn;
};

// Runs `release` when the test program ends, while the application object still exists (the
// scratch databases are dropped then). Later registrations run first.
void releaseAtEnd(std::function<void()> release);
void releaseAll();

// The one stack of type T in this program, made on first use.
template <class T> T& sharedStack()
{
    static std::unique_ptr<T> stack;
    if (!stack) {
        stack = std::make_unique<T>();
        releaseAtEnd([] { stack.reset(); });
    }
    stack->failTestIfDown();
    return *stack;
}

} // namespace talma::test

// For a fixture's SetUp: ends it with a failure naming what is down.
#define TALMA_REQUIRE_STACK(stack)                                                                           \
    do {                                                                                                     \
        if (!(stack).ready())                                                                                \
            FAIL() << "stopped: the service stack is down (see the failure above)";                          \
    } while (0)
