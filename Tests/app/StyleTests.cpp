#include "Style.h"

#include "Support.h"

#include <QDir>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QImage picture(const QIcon &icon, int size) { return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32); }

// An icon theme that draws every name as a filled square.
struct SquareTheme {
    ::Test::TempHome home;
    SquareTheme(const QStringList &names)
    {
        home.write("icons/squares/index.theme",
                   "[Icon Theme]\nName=squares\nDirectories=scalable\n\n[scalable]\nSize=16\nType=Scalable\n"
                   "MinSize=8\nMaxSize=64\n");
        for (const QString &name : names)
            home.write("icons/squares/scalable/" + name + ".svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
                       "height=\"16\"/></svg>");
        QIcon::setThemeSearchPaths({home.at("icons")});
        QIcon::setThemeName("squares");
    }
    ~SquareTheme() { QIcon::setThemeName(QString()); }
};

TEST(Style, SymbolsThatThemesDrawAsOtherThingsKeepTheirOwnDrawing)
{
    SquareTheme theme({"preferences-system", "document-open-remote", "dialog-information", "emblem-ok-symbolic",
                       "insert-link", "non-starred"});
    const QImage square = picture(QIcon::fromTheme("non-starred"), 16);
    ASSERT_FALSE(square.isNull());
    const std::pair<const char *, const char *> own[] = {{"gearshape", "preferences-system"},
                                                         {"arrow.up.forward", "document-open-remote"},
                                                         {"info.circle", "dialog-information"},
                                                         {"checkmark.circle", "emblem-ok-symbolic"},
                                                         {"link", "insert-link"}};
    for (const auto &[name, file] : own) {
        SCOPED_TRACE(name);
        for (const int size : {16, 32})
            EXPECT_EQ(picture(Style::symbol(name), size),
                      picture(QIcon(QStringLiteral(":/icons/%1.svg").arg(file)), size));
    }
    EXPECT_EQ(picture(Style::symbol("star"), 16), square) << "other symbols follow the desktop's theme";
}

} // namespace
