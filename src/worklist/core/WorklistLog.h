#pragma once

#include <QLoggingCategory>

// For whoever runs the service: what a fill did and why it stopped. Never patient data.
Q_DECLARE_LOGGING_CATEGORY(lcWorklist)
