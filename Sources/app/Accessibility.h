#pragma once

// The desktop's accessibility state that views adapt to.
namespace Accessibility {

// Reduce Motion: GNOME's "enable-animations" switched off, read once; off
// where the desktop does not tell.
bool reduceMotion();

// A screen reader or another assistive client is attached.
bool isVoiceOverOn();

} // namespace Accessibility
