/*
 * Runs the picture functions gathered in one shared list, in the order they were registered, each
 * saving into the same folder, which is created first if it is absent.
 */
#include "Shots.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

namespace Shots {
std::vector<Group> &groups()
{
    // Built on the first call, so a registration made during another unit's static initialization
    // still finds a live list.
    static std::vector<Group> all;
    return all;
}
} // namespace Shots

// vantik-screenshots <folder> [group …]: saves every group's pictures, or
// only the named groups'.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: vantik-screenshots <folder> [group …]\n", stderr);
        return 2;
    }
    QDir folder(arguments.first());
    folder.mkpath(QStringLiteral("."));
    const QStringList chosen = arguments.mid(1);
    for (const auto &group : Shots::groups()) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromUtf8(group.name)))
            continue;
        group.take(folder);
        QTextStream(stdout) << "saved " << group.name << '\n';
    }
    return 0;
}
