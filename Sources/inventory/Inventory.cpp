/*
 * Produces the list of tools for one source. The source's reader is chosen by a switch and
 * awaited; its result is then stripped of repeated ids, made unchangeable where a name could pass
 * for an option, and sorted by display name. An exception from a reader is not caught here and
 * reaches whoever awaits the list.
 */
#include "inventory/Inventory.h"

#include "platform/Localized.h"

#include "inventory/Reader.h"
#include "inventory/readers/Asdf.h"
#include "inventory/readers/Cargo.h"
#include "inventory/readers/Composer.h"
#include "inventory/readers/Deno.h"
#include "inventory/readers/Dotnet.h"
#include "inventory/readers/Gems.h"
#include "inventory/readers/GhExtensions.h"
#include "inventory/readers/Go.h"
#include "inventory/readers/Homebrew.h"
#include "inventory/readers/KrewReader.h"
#include "inventory/readers/Mise.h"
#include "inventory/readers/NodeManagers.h"
#include "inventory/readers/Npm.h"
#include "inventory/readers/Python.h"
#include "inventory/readers/Standalone.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QCoro::Task<QList<Tool>> readSource(Source source)
{
    // Some readers are coroutines awaited directly; the others are passed as functions to
    // offMainThread. A new source needs a case here, or it falls through to the empty list at the
    // end.
    switch (source.value()) {
    case Source::homebrew: co_return co_await Inventory::homebrew();
    case Source::mise: co_return co_await Inventory::mise();
    case Source::asdf: co_return co_await Inventory::offMainThread(Inventory::asdf);
    // The order matters when both lists hold the same id: list() keeps the first, so the entry
    // from npm() wins. If either reader throws, the source fails as a whole.
    case Source::npm: {
        QList<Tool> tools = co_await Inventory::npm();
        tools.append(co_await Inventory::offMainThread(Inventory::npmByRuntime));
        co_return tools;
    }
    case Source::pnpm: co_return co_await Inventory::pnpm();
    case Source::yarn: co_return co_await Inventory::offMainThread(Inventory::yarn);
    case Source::bun: co_return co_await Inventory::offMainThread(Inventory::bun);
    case Source::volta: co_return co_await Inventory::offMainThread(Inventory::volta);
    case Source::deno: co_return co_await Inventory::offMainThread(Inventory::deno);
    case Source::go: co_return co_await Inventory::go();
    case Source::cargo: co_return co_await Inventory::cargo();
    case Source::pipx: co_return co_await Inventory::pipx();
    case Source::uv: co_return co_await Inventory::uv();
    case Source::gem: co_return co_await Inventory::offMainThread(Inventory::gems);
    case Source::composer: co_return co_await Inventory::offMainThread(Inventory::composer);
    case Source::dotnet: co_return co_await Inventory::dotnet();
    case Source::krew: co_return co_await Inventory::offMainThread(Inventory::krew);
    case Source::gh: co_return co_await Inventory::offMainThread(Inventory::ghExtensions);
    case Source::standalone: co_return co_await Inventory::standalone();
    }
    co_return QList<Tool>{};
}

} // namespace

QCoro::Task<QList<Tool>> Inventory::list(Source source)
{
    const QList<Tool> read = co_await readSource(source);

    // Of several tools with the same id the first one read is kept.
    QSet<QString> seen;
    QList<Tool> tools;
    for (const Tool &tool : read) {
        const QString id = tool.id();
        if (!seen.contains(id)) {
            seen.insert(id);
            tools.append(tool);
            // A manager would read such a name as one of its options, and
            // not every manager takes an end-of-options mark: the tool is
            // listed, but no command is run with its name.
            if (tool.name.startsWith(u'-')) {
                // The change is made to the copy just appended, as `read` is constant. Without an
                // update, a tool named "--force" offers no update command.
                tools.last().update.reset();
                // A removal that is not a command does not hand the name to the manager, so it
                // stays as it is.
                if (tool.removal.asCommand())
                    tools.last().removal = Removal::unavailable(
                        localized("Its name starts with “-”, which its manager would take for an option."));
            }
        }
    }

    // Qt's collator for the C locale compares code points and ignores the
    // numeric mode; the root rules (English's) give the standard order there.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Digits compare as numbers, which puts "tool2" before "tool10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One collation key per tool, not two per comparison: comparing keys
    // orders exactly as comparing the names.
    std::vector<QCollatorSortKey> keys;
    // keys[i] belongs to tools[i], so `tools` must not be reordered until sorting is done. Keys
    // are appended one by one because QCollatorSortKey has no default constructor.
    keys.reserve(tools.size());
    for (const Tool &tool : tools)
        keys.push_back(collator.sortKey(tool.displayName()));
    // Positions are sorted instead of tools, which keeps the keys aligned: for "b", "a", "c" the
    // order becomes 1, 0, 2. Names that differ only in case compare equal, and the stable sort
    // leaves them as the reader gave them.
    std::vector<qsizetype> order(tools.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return keys[a].compare(keys[b]) < 0; });
    QList<Tool> sorted;
    sorted.reserve(tools.size());
    // Each position occurs once in `order`, so no tool is read again after it has been moved out.
    for (qsizetype index : order)
        sorted.append(std::move(tools[index]));
    co_return sorted;
}
