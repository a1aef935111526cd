// The window tests' and benches' common headers: the windows' and Qt's test library.
#pragma once

#include "gui.h"

#include <QSignalSpy>
#include <QTest>
