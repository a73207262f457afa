// The status glyph in every state at 1× and 2×, the tray icon on light and
// dark panels, and the bundled symbols.
#include "Shots.h"

#include "app/StatusGlyph.h"
#include "app/StatusIcon.h"
#include "app/Style.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <optional>

namespace {

// Registers a group named "shell" whose function, given a folder, renders the pictures as QImages
// and saves them there as PNG files. The single glyph files, both sheets and the tray strip walk
// the one states table, so a row added there shows up in all of them, and the widths follow its
// size. The symbols picture has its own list of names. Registration happens while this file's
// globals are constructed; nothing is drawn until the registered function is called.
struct State {
    const char *name;
    // Empty for the prompt states; the dots states carry 0, 1 or 2.
    std::optional<int> step;
    bool hasUpdates;
};

// The names become part of the file names, so two equal ones would overwrite each other's
// pictures.
const State states[] = {
    {"prompt", std::nullopt, false}, {"prompt-badge", std::nullopt, true}, {"dots0", 0, false},
    {"dots1", 1, false},             {"dots2", 2, false},                  {"dots0-badge", 0, true},
    {"dots1-badge", 1, true},        {"dots2-badge", 2, true},
};

// The glyph's alpha as black on white, so the picture shows what a tray tints.
QImage onWhite(const QImage &glyph)
{
    QImage picture(glyph.size(), QImage::Format_ARGB32);
    // Both images need the same ratio: a 2× glyph drawn on a picture left at ratio 1 would cover
    // only a quarter of it.
    picture.setDevicePixelRatio(glyph.devicePixelRatio());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(QPoint(0, 0), glyph);
    return picture;
}

// All states side by side, each pixel enlarged, for looking at the shapes.
QImage sheet(qreal ratio, int zoom)
{
    // At ratio 2 a glyph is 44 by 36 pixels; with the gap of two and zoom 4, its cell is 184 by
    // 152.
    const int width = qRound(22 * ratio), height = qRound(18 * ratio);
    const int count = int(std::size(states));
    QImage picture((width + 2) * count * zoom, (height + 2) * zoom, QImage::Format_ARGB32);
    picture.fill(QColor(200, 200, 200));
    QPainter painter(&picture);
    for (int i = 0; i < count; ++i) {
        QImage glyph = onWhite(StatusGlyph::image(states[i].step, states[i].hasUpdates, ratio));
        glyph.setDevicePixelRatio(1);
        painter.drawImage(QRect(((width + 2) * i + 1) * zoom, zoom, width * zoom, height * zoom), glyph);
    }
    return picture;
}

// Every state as the tray gets it, at 22 and 32 pixels, on a light and on a
// dark panel.
QImage trayStrip()
{
    const int cell = 40;
    const int count = int(std::size(states));
    QImage picture(count * cell, 4 * cell, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QPalette light(QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark(QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, Qt::white);
    const QPalette *palettes[] = {&light, &dark};
    for (int row = 0; row < 4; ++row) {
        // Rows 0 and 1 are light, 2 and 3 dark; the even row of each pair shows 22 pixels, the odd
        // one 32.
        const QPalette &palette = *palettes[row / 2];
        const int side = row % 2 ? 32 : 22;
        painter.fillRect(QRect(0, row * cell, picture.width(), cell), palette.color(QPalette::Window));
        for (int i = 0; i < count; ++i) {
            const QIcon icon = StatusIcon::trayIcon(states[i].step, states[i].hasUpdates, palette);
            painter.drawPixmap(i * cell + (cell - side) / 2, row * cell + (cell - side) / 2, icon.pixmap(side, side));
        }
    }
    return picture;
}

// The 15 symbols at 16 and 32 pixels, black on light and white on dark.
QImage symbols()
{
    const QStringList names{"magnifyingglass", "xmark.circle.fill", "star", "star.fill", "trash",
                            "gearshape", "arrow.up.forward", "arrow.right", "checkmark", "checkmark.circle",
                            "link", "exclamationmark.triangle", "arrow.triangle.2.circlepath", "shippingbox",
                            "info.circle"};
    QImage picture(names.size() * 44, 4 * 40, QImage::Format_ARGB32);
    QPainter painter(&picture);
    // Each band is 80 pixels high and holds two rows of 40, which is why row < 2 picks black
    // below.
    painter.fillRect(QRect(0, 0, picture.width(), 80), QColor(245, 245, 245));
    painter.fillRect(QRect(0, 80, picture.width(), 80), QColor(40, 40, 40));
    for (int i = 0; i < names.size(); ++i) {
        for (int row = 0; row < 4; ++row) {
            const int size = row % 2 ? 32 : 16;
            const QColor color = row < 2 ? QColor(Qt::black) : QColor(Qt::white);
            const QPixmap pixmap = Style::symbol(names[i], color, size).pixmap(size, size);
            painter.drawPixmap(i * 44 + (44 - size) / 2, row * 40 + (40 - size) / 2, pixmap);
        }
    }
    return picture;
}

const Shots::Register shots("shell", [](const QDir &folder) {
    for (const State &state : states) {
        for (const qreal ratio : {1.0, 2.0}) {
            const QString name = QStringLiteral("glyph-%1@%2x.png").arg(QLatin1String(state.name)).arg(int(ratio));
            onWhite(StatusGlyph::image(state.step, state.hasUpdates, ratio)).save(folder.filePath(name));
        }
    }
    // Zoom 8 at 1× and 4 at 2× both make a glyph 176 pixels wide, so the sheets compare at nearly
    // equal size.
    sheet(1.0, 8).save(folder.filePath("glyph-sheet@1x.png"));
    sheet(2.0, 4).save(folder.filePath("glyph-sheet@2x.png"));
    trayStrip().save(folder.filePath("tray-icons.png"));
    symbols().save(folder.filePath("symbols.png"));
});

} // namespace
