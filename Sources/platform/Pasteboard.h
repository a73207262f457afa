#pragma once

#include <QString>

#include <functional>

// The general pasteboard. The platform layer has no GUI library, so the
// writer is installed by the part of the program that has one (see
// GuiPasteboard.h); without a writer, as in command-line mode, nothing is
// copied.
namespace Pasteboard {

using Writer = std::function<void(const QString &text)>;

// Clears the pasteboard and puts the text on it as plain text.
void setText(const QString &text);
// Replaces the writer; an empty one switches copying off.
void install(Writer writer);

} // namespace Pasteboard
