#pragma once

#include "common/Pictures.h"
#include "common/Stack.h"

#include <QString>
#include <QStringList>

namespace talma::test {

// The viewer's shared stack: a scratch database of its own and a harness on it.
class ViewerStack : public StackFixture
{
public:
    ViewerStack();
    static ViewerStack& get() { return sharedStack<ViewerStack>(); }

    // Empties the tables the viewer reads and closes every slot.
    void reset();
};

// Request-log lines (method, target) of GETs whose target contains `part`, in log order.
QStringList webGetsSince(qint64 logSize, const QString& part);

} // namespace talma::test
