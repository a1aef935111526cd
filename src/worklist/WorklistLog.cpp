/*
 * Defines lcWorklist, category "talma.worklist", on from info messages up by default.
 */
#include "worklist/WorklistLog.h"

Q_LOGGING_CATEGORY(lcWorklist, "talma.worklist", QtInfoMsg)
