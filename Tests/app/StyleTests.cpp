/*
 * Checks the symbols and colours of Style by what they look like: symbols as rendered pixels,
 * colours as contrast ratios. A temporary icon theme of filled squares makes a themed symbol easy
 * to tell from a bundled drawing. The contrast test sets each palette for the whole application,
 * builds a real row under it, and measures both the colours the palette functions return and the
 * pixels the widgets draw. Icon theme and palette belong to the process, so what one test sets
 * reaches everything drawn after it.
 */
#include "app/Style.h"

#include "app/panel/PillButtonStyle.h"
#include "app/panel/ToolRow.h"
#include "support/StoreRig.h"

#include "support/Support.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// One fixed format for both sides, because comparing two QImages also takes their formats into
// account.
QImage picture(const QIcon &icon, int size) { return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32); }

// An icon theme that draws every name as a filled square.
struct SquareTheme {
    ::Test::TempHome home;
    SquareTheme(const QStringList &names)
    {
        // Qt recognises a theme by its index. The range from 8 to 64 lets one scalable file per
        // name serve both sizes asked for below, 16 and 32.
        home.write("icons/squares/index.theme",
                   "[Icon Theme]\nName=squares\nDirectories=scalable\n\n[scalable]\nSize=16\nType=Scalable\n"
                   "MinSize=8\nMaxSize=64\n");
        for (const QString &name : names)
            home.write("icons/squares/scalable/" + name + ".svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
                       "height=\"16\"/></svg>");
        // The files are written before the theme is selected, since Qt may keep what it has read
        // about a theme.
        QIcon::setThemeSearchPaths({home.at("icons")});
        QIcon::setThemeName("squares");
    }
    // The body runs before the member home is destroyed, so the theme is given up while the owner
    // of its files still exists.
    ~SquareTheme() { QIcon::setThemeName(QString()); }
};

TEST(Style, SymbolsThatThemesDrawAsOtherThingsKeepTheirOwnDrawing)
{
    // The first five names are those a theme could draw in place of the bundled symbols. The last
    // is the control that must come from the theme.
    SquareTheme theme({"preferences-system", "document-open-remote", "dialog-information", "emblem-ok-symbolic",
                       "insert-link", "non-starred"});
    const QImage square = picture(QIcon::fromTheme("non-starred"), 16);
    // Null pictures compare equal, so without this the check of the star could pass with no theme
    // loaded.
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

// The light palette of the style, and a dark scheme whose highlight is a
// deep blue, as desktop colour schemes have them.
QList<std::pair<const char *, QPalette>> palettes()
{
    // Roles not listed below keep the values of a default palette.
    QPalette dark;
    const std::pair<QPalette::ColorRole, QColor> colors[] = {
        {QPalette::Window, QColor(45, 45, 48)},      {QPalette::WindowText, QColor(225, 225, 225)},
        {QPalette::Base, QColor(30, 30, 32)},        {QPalette::Text, QColor(225, 225, 225)},
        {QPalette::Button, QColor(60, 60, 64)},      {QPalette::ButtonText, QColor(225, 225, 225)},
        {QPalette::Highlight, QColor(38, 79, 139)},  {QPalette::HighlightedText, QColor(255, 255, 255)},
    };
    for (const auto &[role, color] : colors)
        dark.setColor(role, color);
    return {{"light", QApplication::style()->standardPalette()}, {"dark", dark}};
}

TEST(Style, ContrastIsMeasuredAsTheGuidelinesDo)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21 for
    // white and black. Grey 118 has a luminance of about 0.181, so 1.05 / 0.231 = 4.54.
    EXPECT_NEAR(Style::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Style::contrast(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(Style::contrast(Qt::red, Qt::red), 1.0, 0.001);
    // Grey 200 on white reaches only about 1.7, so readable() has to change the colour to get to
    // 4.5.
    const QColor grey = Style::readable(QColor(200, 200, 200), Qt::white);
    EXPECT_GE(Style::contrast(grey, Qt::white), 4.5);
}

// The best contrast any pixel of a picture has against `background`.
double best(const QImage &picture, const QColor &background)
{
    // 1 is the lowest ratio there is, and the result for an empty picture. Each pixel is laid over
    // the background first, so a translucent one counts as it is seen.
    double found = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            found = std::max(found, Style::contrast(Style::over(picture.pixelColor(x, y), background), background));
    return found;
}

TEST(Style, TextsAndSymbolsReadInLightAndDarkPalettes)
{
    const QPalette original = QApplication::palette();
    for (const auto &[name, palette] : palettes()) {
        SCOPED_TRACE(name);
        // Set before the row is built, so its widgets start out with this palette.
        QApplication::setPalette(palette);
        const QColor window = palette.color(QPalette::Window);
        EXPECT_GE(Style::contrast(Style::secondary(palette), window), 4.5) << "secondary text";
        EXPECT_GE(Style::contrast(PillButtonStyle::textColor(palette), PillButtonStyle::capsule(palette)), 4.5)
            << "the pill";

        // The confirmation's Delete, and a favourite's star, in a real row.
        ::Test::StoreRig rig;
        Tool tool = ::Test::tool(Source::npm, "prettier");
        rig.add(tool);
        Store &store = rig.make();
        rig.refresh();
        Confirming confirming;
        RowEffects effects = RowEffects::standard();
        ToolRow row(store, ToolItem{.tool = store.tools().first(), .isFavorite = true}, confirming, effects);
        // Opens the row's confirmation without a click, so its Delete button can be measured.
        confirming.set(tool.id());
        auto *remove = row.findChild<QPushButton *>("confirmDelete");
        ASSERT_TRUE(remove);
        const QColor fill = remove->palette().color(QPalette::Button);
        EXPECT_GE(Style::contrast(remove->palette().color(QPalette::ButtonText), fill), 4.5) << "Delete";
        // The palette's colours alone don't prove what is painted, so the drawn text is measured
        // too. Smoothed edges are weaker; the best pixel is the one that counts.
        EXPECT_GE(best(remove->grab().toImage(), fill), 4.5) << "Delete as drawn";
        // A symbol needs a ratio of 3 under the guidelines, where text of normal size needs 4.5.
        EXPECT_GE(best(row.findChild<QWidget *>("favorite")->grab().toImage(), window), 3.0) << "the star";
    }
    QApplication::setPalette(original);
}

} // namespace
