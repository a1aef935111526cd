#pragma once

#include <QString>

namespace talma {

// The logged-in account, copied as text from its docinfo row once and kept for the whole run.
struct Session
{
    QString id;
    QString docname;
    QString login;
    QString privilege;
    bool filled = false;

    // Role words are compared exactly, letter case included; anything else is neither role.
    bool isRadiologist() const { return privilege == QLatin1String("Radiologist"); }
    bool isTranscriptionist() const { return privilege == QLatin1String("Transcriptionist"); }
    // Either role: the report editor and the quick normal report are theirs.
    bool writesReports() const { return isRadiologist() || isTranscriptionist(); }
    // Unlike the role words, the administrator test ignores letter case.
    bool isAdministrator() const { return login.toLower() == QLatin1String("qivu"); }
    int idNumber() const { return id.toInt(); }
};

} // namespace talma
