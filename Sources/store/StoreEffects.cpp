// The store's real effects, kept apart so that code built with other
// effects does not need the whole inventory.
#include "store/Store.h"

#include "platform/Trash.h"
#include "store/Usage.h"

Store::Effects Store::defaultEffects()
{
    Effects effects;
    effects.list = Inventory::list;
    effects.updates = [](QList<Tool> tools) { return Inventory::updates(std::move(tools)); };
    effects.run = Shell::run;
    effects.trash = Trash::move;
    effects.now = [] { return QDateTime::currentDateTimeUtc(); };
    effects.lockPath = Usage::lockPath();
    return effects;
}
