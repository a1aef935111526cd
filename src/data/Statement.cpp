/*
 * Replays a Statement into a Query slot: load() closes the slot, replaces its lines and binds
 * every parameter, then openIn() or execIn() runs it.
 */
#include "data/Statement.h"

#include "data/Query.h"

namespace talma {

void Statement::load(Query& slot) const
{
    slot.close();
    slot.clear();
    for (const QString& line : lines)
        slot.addLine(line);
    for (const auto& [param, value] : params) {
        if (value.typeId() == QMetaType::QString)
            slot.bindText(param, value.toString());
        else
            slot.bindValue(param, value);
    }
}

bool Statement::openIn(Query& slot) const
{
    load(slot);
    return slot.open();
}

bool Statement::execIn(Query& slot) const
{
    load(slot);
    return slot.exec();
}

} // namespace talma
