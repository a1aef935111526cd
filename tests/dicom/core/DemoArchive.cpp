/*
 * Ties the tests to the demo stack: the archive account built from the demo settings, the worklist
 * file names of patient D9001 read through a root SQL query, and the archive's start script run
 * under bash with STATE set to the state directory.
 */
#include "DemoArchive.h"

#include "common/Stack.h"
#include "common/TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace talma::test {

dicom::ArchiveAccount archiveAccount()
{
    const Settings s = demoSettings();
    return {QUrl(s.dicomWebUrl), s.dicomWebUser, s.dicomWebPassword};
}

QStringList dicomDemoRows(QString* error)
{
    QString out;
    if (!rootSql(QStringLiteral("SELECT filename FROM worklist WHERE patientid = 'D9001' ORDER BY id"),
                 QStringLiteral("worklist"), &out, error))
        return {};
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool archiveService(const QString& action)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STATE"), stateDir());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/services/archive/start.sh"), action});
    // A run longer than 60 seconds, a crash or a nonzero exit each give false.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace talma::test
