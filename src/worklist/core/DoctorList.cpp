/*
 * Reads a comma-separated list of single-quoted names with one cursor, i, shared with skipBlanks.
 * Blanks around names and commas are skipped. Anything outside a quoted name other than one comma
 * between names makes the whole text unreadable.
 */
#include "worklist/core/DoctorList.h"

namespace talma::worklist {

std::optional<QStringList> parseDoctorList(const QString& folder)
{
    QStringList names;
    const int n = int(folder.size());
    int i = 0;
    auto skipBlanks = [&] {
        while (i < n && folder[i].isSpace())
            ++i;
    };
    skipBlanks();
    if (i == n)
        return names;
    for (;;) {
        if (i >= n || folder[i] != QLatin1Char('\''))
            return std::nullopt;
        ++i;
        QString name;
        bool closed = false;
        while (i < n) {
            if (folder[i] == QLatin1Char('\'')) {
                // A doubled quote is one quote in the name: 'O''Brien' gives O'Brien.
                if (i + 1 < n && folder[i + 1] == QLatin1Char('\'')) {
                    name += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            if (folder[i] == QLatin1Char('\\')) // backslash escapes would change meaning on the server
                return std::nullopt;
            name += folder[i++];
        }
        if (!closed)
            return std::nullopt;
        names.append(name);
        skipBlanks();
        if (i == n)
            return names;
        if (folder[i] != QLatin1Char(','))
            return std::nullopt;
        // After a comma a name must follow: "'A'," ends at the loop's first check with nullopt.
        ++i;
        skipBlanks();
    }
}

} // namespace talma::worklist
