#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace talma {

class Query;

// One statement as it goes into a statement slot: its lines and its values by parameter name.
// Whoever uses a slot runs the same sequence (close, replace the text, bind, open or execute);
// doing it here keeps a stale parameter or a half-replaced text from surviving in any copy of it.
struct Statement
{
    QStringList lines;
    QList<std::pair<QString, QVariant>> params;

    Statement() = default;
    Statement(std::initializer_list<QString> text) : lines(text) {}

    // Text values go in as text (a null string as ""), anything else with its own type.
    Statement& bind(const QString& param, const QVariant& value)
    {
        params.append({param, value});
        return *this;
    }

    // A select, positioned on its first row; false with the slot's error.
    bool openIn(Query& slot) const;
    // Anything else; false with the slot's error.
    bool execIn(Query& slot) const;

private:
    void load(Query& slot) const;
};

} // namespace talma
