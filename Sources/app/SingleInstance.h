#pragma once

#include <QString>

#include <functional>

// One running application per user session, over the session bus.
namespace SingleInstance {

// Takes the session-bus name `name` with a method that calls `reopen`.
// Answers false when another process holds the name and was asked to
// reopen (this one should then end); true when this process is the first,
// or runs on its own because there is no session bus.
bool claim(const QString &name, std::function<void()> reopen);

} // namespace SingleInstance
