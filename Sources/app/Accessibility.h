#pragma once

#include <optional>

// The desktop's accessibility state that views adapt to.
namespace Accessibility {

// Reduce Motion: GNOME's "enable-animations" switched off, read once; off
// where the desktop does not tell.
bool reduceMotion();
// Replaces the desktop's answer (tests); none goes back to the desktop.
void setReduceMotion(std::optional<bool> reduce);

// A screen reader or another assistive client is attached.
bool isVoiceOverOn();

} // namespace Accessibility
