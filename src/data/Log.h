#pragma once

#include <QLoggingCategory>

// Logs are for whoever runs the service, never for the user; nothing secret goes into them.
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcMail)
