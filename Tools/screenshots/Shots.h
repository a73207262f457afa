#pragma once

#include <QDir>
#include <QString>

#include <functional>
#include <vector>

// Pictures of the interface for a person to look at: each group of views
// registers a function that saves its PNG files into the given folder.
namespace Shots {

using Take = std::function<void(const QDir &folder)>;

struct Group {
    const char *name;
    Take take;
};

std::vector<Group> &groups();

struct Register {
    Register(const char *name, Take take) { groups().push_back({name, std::move(take)}); }
};

} // namespace Shots
