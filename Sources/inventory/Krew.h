#pragma once

#include <QString>

#include <optional>

namespace Inventory {
// The version of a krew plugin manifest or receipt: the first line that is
// indented by exactly two spaces and reads version: "v<version>".
std::optional<QString> krewVersion(const QString &text);
}
