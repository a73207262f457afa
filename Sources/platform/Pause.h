#pragma once

#include <QObject>

#include <QCoroTask>

#include <chrono>

// Waits for `interval`, or only until `owner` is destroyed when that comes
// first. A loop that sleeps between its rounds then ends with its object,
// also once the event loop has stopped, instead of staying suspended until
// the process exits.
QCoro::Task<> pause(const QObject &owner, std::chrono::milliseconds interval);
