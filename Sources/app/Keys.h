#pragma once

class QKeyEvent;

// Keys the application's windows share.
namespace Keys {

// Return or Enter that no widget took presses the focused button; true
// when it did.
bool pressFocusedButton(QKeyEvent *event);

} // namespace Keys
