/*
 * Catches the warnings of QAbstractItemModelTester through a process-wide message handler and
 * turns those that arrive while a ModelCheck lives into one test failure. Reports go to a shared
 * list under a lock. Each check remembers where the list stood when it began. Every other message
 * goes on to the handler that was installed before.
 */
#include "common/ModelCheck.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMutex>

namespace talma::test {

namespace {

QMutex g_lock;
QStringList g_reports;
QtMessageHandler g_next = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category).startsWith("qt.modeltest")) {
        QMutexLocker lock(&g_lock);
        g_reports.append(message);
        return;
    }
    if (g_next)
        g_next(type, context, message);
}

} // namespace

ModelCheck::ModelCheck()
{
    QMutexLocker lock(&g_lock);
    m_firstFailure = g_reports.size();
    m_previous = qInstallMessageHandler(&collect);
    // With nested checks the handler is installed a second time; leaving collect out of g_next
    // keeps it from calling itself.
    if (m_previous != &collect)
        g_next = m_previous;
}

ModelCheck::~ModelCheck()
{
    // Testers are deleted before the reports are read. A QPointer is null for a tester that
    // already went with its model.
    for (const QPointer<QAbstractItemModelTester>& tester : m_testers)
        delete tester.data();
    const QStringList found = failures();
    qInstallMessageHandler(m_previous);
    if (!found.isEmpty())
        ADD_FAILURE() << "item model rules broken:\n" << found.join(QLatin1Char('\n')).toStdString();
}

void ModelCheck::watch(QAbstractItemModel* model, const char* what)
{
    if (!model) {
        ADD_FAILURE() << "no model to check: " << what;
        return;
    }
    // A child of the model, so a model that goes first takes its tester along.
    m_testers.append(
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning, model));
}

QStringList ModelCheck::failures() const
{
    QMutexLocker lock(&g_lock);
    return g_reports.mid(m_firstFailure);
}

} // namespace talma::test
