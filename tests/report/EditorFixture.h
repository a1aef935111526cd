#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "report/core/StudySheetFax.h"
#include "report/core/StudySource.h"

#include <QList>
#include <QString>

#include <ostream>

// Readable failure messages for text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace talma::test {

// One scratch database, data module and web client for the report tests, made on first use and
// dropped when the run ends.
class EditorStack
{
public:
    static EditorStack& get();
    static void shutdown();

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }

    // Empties every table the editor reads or writes and closes every slot.
    void reset();
    // A study of `images` image rows; `extra` is "column = value" SQL pieces for every row.
    void addStudy(const QString& patientId, const QString& dos, const QString& exam, int images = 1,
                  const QString& extra = {});
    void openStudies(const QString& patientId);
    // One column of every row of the study, in id order, joined by "|".
    QString column(const QString& column, const QString& patientId) const;

    ScratchDatabase db{QStringLiteral("editor")};
    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session;
    ReadingState reading;
    Context ctx;

private:
    EditorStack();
    bool m_ready = false;
    QString m_error;
    int m_nextId = 1;
};

// The fax queue as the editor sees it, answering from a script.
class FaxRecorder : public report::StudySheetFax
{
public:
    bool queueSheet(const report::FaxStudy& study, QString* error) override
    {
        queued.append(study);
        if (!failWith.isEmpty())
            *error = failWith;
        return failWith.isEmpty();
    }
    QList<report::FaxStudy> queued;
    QString failWith;
};

} // namespace talma::test

#define TALMA_REQUIRE_EDITOR_STACK()                                                                         \
    do {                                                                                                     \
        if (!::talma::test::EditorStack::get().ready())                                                      \
            GTEST_SKIP() << "service stack not available: "                                                  \
                         << ::talma::test::EditorStack::get().error().toStdString();                         \
    } while (0)
