/*
 * Hands text to one replaceable function kept for the whole process; while it is empty, text is
 * dropped.
 */
#include "platform/Pasteboard.h"

namespace Pasteboard {

namespace {
Writer &writer()
{
    static Writer current;
    return current;
}
} // namespace

void setText(const QString &text)
{
    if (const Writer &write = writer())
        write(text);
}

void install(Writer writer_) { writer() = std::move(writer_); }

} // namespace Pasteboard
