#pragma once

#include <QString>

#include <optional>

// One successful update, as the notifier announces it.
struct UpdatedTool {
    QString name; // the tool's display name before the update
    std::optional<QString> from; // installed version before the update
    std::optional<QString> to; // version after the reload; absent when the tool is gone

    friend bool operator==(const UpdatedTool &, const UpdatedTool &) = default;
};
