/*
 * Defines the data, web and mail logging categories; mail starts at info level.
 */
#include "data/Log.h"

Q_LOGGING_CATEGORY(lcData, "talma.data")
Q_LOGGING_CATEGORY(lcWeb, "talma.web")
Q_LOGGING_CATEGORY(lcMail, "talma.mail", QtInfoMsg)
