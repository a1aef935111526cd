/*
 * Defines the worklist logging category, with info and above enabled by default.
 */
#include "worklist/core/WorklistLog.h"

Q_LOGGING_CATEGORY(lcWorklist, "talma.worklist", QtInfoMsg)
