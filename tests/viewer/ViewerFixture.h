#pragma once

#include "common/PictureNames.h"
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

} // namespace talma::test
