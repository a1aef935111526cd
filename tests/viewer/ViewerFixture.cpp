/*
 * Starts the viewer's shared stack once; reset closes slots, empties the viewer's tables and
 * begins a fresh session.
 */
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

} // namespace talma::test
