#include "ViewerFixture.h"

#include <gtest/gtest.h>

namespace talma::test {

ViewerStack::ViewerStack() : StackFixture(QStringLiteral("viewer"))
{
    start();
}

void ViewerStack::reset()
{
    closeSlots();
    db.exec(QStringLiteral(
        "delete from worklist; delete from docinfo; delete from macro; delete from groups_and_macros;"));
    session = Session{};
}

QStringList webGetsSince(qint64 logSize, const QString& part)
{
    QStringList out;
    for (const QString& line : webLogSince(logSize)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 2 && f[0] == QLatin1String("GET") && f[1].contains(part))
            out.append(f[1]);
    }
    return out;
}

} // namespace talma::test
