#pragma once

#include "common/Pdf.h"
#include "common/Pictures.h"
#include "common/Stack.h"

#include <QString>
#include <QTemporaryDir>

namespace talma::test {

// The media tests' shared stack, with a working folder that holds a signature for the rows'
// radiologist 0.
class MediaStack : public StackFixture
{
public:
    MediaStack();
    static MediaStack& get() { return sharedStack<MediaStack>(); }

    // Empties the worklist and closes every slot and the local database.
    void reset();

    QTemporaryDir work;
};

} // namespace talma::test
