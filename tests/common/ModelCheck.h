#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAbstractItemModelTester;

namespace talma::test {

// Keeps a QAbstractItemModelTester on each watched model while it lives and fails the running
// test with what the testers reported: a model that breaks the rules of its views (rows counted
// wrong, signals out of step with the data) fails the test that filled or refreshed it.
class ModelCheck
{
public:
    ModelCheck();
    ~ModelCheck();
    ModelCheck(const ModelCheck&) = delete;
    ModelCheck& operator=(const ModelCheck&) = delete;

    // Checks `model` at once and from now on; a null model is itself a failure.
    void watch(QAbstractItemModel* model, const char* what);
    // What the testers reported so far (also after the testers went with their models).
    QStringList failures() const;

private:
    QList<QPointer<QAbstractItemModelTester>> m_testers;
    qsizetype m_firstFailure;
    QtMessageHandler m_previous;
};

} // namespace talma::test
