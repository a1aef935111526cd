#pragma once

#include <QLoggingCategory>

// Start-up, login, reminder mail and update check. Never carries a password.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
