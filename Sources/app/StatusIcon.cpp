/*
 * Keeps the tray icon in step with the store. Store signals start a zero-length timer, which leads
 * to busyMayHaveChanged() and from there to render(); while the store is busy a second timer moves
 * the lit dot through advance(), which renders too. render() compares the state with what was last
 * shown and touches the tray only where it differs. Clicks take a separate path through
 * activated(), which remembers the pointer for anchor() and emits clicked().
 */
#include "app/StatusIcon.h"

#include "app/AppDelegate.h"
#include "app/StatusGlyph.h"
#include "platform/Localized.h"
#include "store/Store.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWindow>

StatusIcon::StatusIcon(AppDelegate &delegate, Effects effects, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_effects(std::move(effects))
{
    Store &store = delegate.store();
    m_update.setSingleShot(true);
    // An interval of 0 fires once the event loop has worked through the events already waiting.
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &StatusIcon::busyMayHaveChanged);
    connect(&store, &Store::loadingChanged, this, &StatusIcon::scheduleUpdate);
    connect(&store, &Store::activityChanged, this, &StatusIcon::scheduleUpdate);
    connect(&store, &Store::toolsChanged, this, &StatusIcon::scheduleUpdate);

    m_animation.setInterval(300);
    m_animation.setTimerType(Qt::PreciseTimer);
    connect(&m_animation, &QTimer::timeout, this, &StatusIcon::advance);

    // The menu is built anew for every showing.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] { m_delegate.menu(m_menu); });
    delegate.menu(m_menu);
    m_tray.setContextMenu(&m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, &StatusIcon::activated);

    m_busy = storeIsBusy();
    // m_rendered is still false here, so the animation also starts when the icon is created while
    // the store is already busy.
    busyMayHaveChanged();
    render();
}

StatusIcon::~StatusIcon() = default;

void StatusIcon::show() { m_tray.show(); }

bool StatusIcon::isShownInTray() const { return m_tray.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

namespace {

// Qt's widget for an icon in an XEmbed tray; over StatusNotifierItem there
// is none. Its window is mapped, and so exposed, once the tray embedded it;
// before that its frame is its own spot at the screen's origin.
QWindow *embeddedWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The class is private to Qt, so it can only be recognised by its name; without a match
        // the icon counts as having no frame.
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget->windowHandle();
    }
    return nullptr;
}

} // namespace

bool StatusIcon::hasFrame() const { return m_tray.isVisible() && embeddedWindow(); }

QRect StatusIcon::geometry() const
{
    const QWindow *window = m_tray.isVisible() ? embeddedWindow() : nullptr;
    return window && window->isExposed() ? m_tray.geometry() : QRect();
}

QRect StatusIcon::anchor() const
{
    if (const QRect frame = geometry(); !frame.isEmpty())
        return frame;
    // One pixel in size, because an empty rectangle means that no place is known.
    return m_lastClick ? QRect(*m_lastClick, QSize(1, 1)) : QRect();
}

// Goes past activated(), so neither the double-click wait nor m_lastClick is involved.
void StatusIcon::click() { emit clicked(); }

bool StatusIcon::storeIsBusy() const
{
    const Store &store = m_delegate.store();
    return store.loading() > 0 || !store.activity().isEmpty();
}

std::optional<int> StatusIcon::step() const { return m_busy ? std::optional<int>(m_step) : std::nullopt; }

// Busy wins over the count: with 3 updates known, a running check still reads as checking.
QString StatusIcon::labelFor(bool busy, int count)
{
    if (busy)
        return localized("Vantik, checking");
    if (count >= 1)
        return localized("Vantik, %1 updates available").arg(count);
    return QStringLiteral("Vantik");
}

QImage StatusIcon::glyph(qreal devicePixelRatio) const
{
    return StatusGlyph::image(step(), hasUpdates(), devicePixelRatio);
}

QIcon StatusIcon::icon() const { return trayIcon(step(), hasUpdates(), QApplication::palette()); }

QIcon StatusIcon::trayIcon(std::optional<int> step, bool hasUpdates, const QPalette &palette)
{
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor halo = palette.color(QPalette::Window);
    QIcon icon;
    for (const int side : {16, 22, 24, 32}) {
        for (const qreal ratio : {1.0, 2.0}) {
            const int pixels = qRound(side * ratio);
            // The 22 × 18 glyph scaled to the icon's width, centred; drawn
            // pixel for pixel on the canvas, which has no ratio of its own.
            QImage drawn = StatusGlyph::image(step, hasUpdates, pixels / 22.0);
            drawn.setDevicePixelRatio(1.0);
            QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            const QPoint at(0, (pixels - drawn.height()) / 2);
            {
                QPainter painter(&canvas);
                const QImage outline = StatusGlyph::tinted(drawn, halo);
                // Eight copies, each shifted by one pixel, make up the halo; the ink goes on top
                // last.
                for (int dx = -1; dx <= 1; ++dx) {
                    for (int dy = -1; dy <= 1; ++dy) {
                        if (dx || dy)
                            painter.drawImage(QPointF(at + QPoint(dx, dy)), outline);
                    }
                }
                painter.drawImage(QPointF(at), StatusGlyph::tinted(drawn, ink));
            }
            QPixmap pixmap = QPixmap::fromImage(canvas);
            // Set only after drawing, so that QIcon takes the 44 pixels as size 22 at ratio 2.
            pixmap.setDevicePixelRatio(ratio);
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

SystemNotifications::Image StatusIcon::notificationImage(const QPalette &palette)
{
    // RGBA8888 has a fixed byte order and alpha that is not premultiplied. 32 points at ratio 2
    // make 64 rows of 256 bytes.
    const QImage image = trayIcon(std::nullopt, false, palette)
                             .pixmap(QSize(32, 32), 2.0)
                             .toImage()
                             .convertToFormat(QImage::Format_RGBA8888);
    SystemNotifications::Image picture{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        picture.rgba.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
    return picture;
}

void StatusIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // The presses of a double click toggle once.
    if (m_sinceTrigger.isValid() && m_sinceTrigger.elapsed() < QApplication::doubleClickInterval())
        return;
    // Restarted only by a press that is let through: with an interval of 400 ms, presses at 0, 250
    // and 500 ms pass, drop and pass.
    m_sinceTrigger.start();
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        m_menu.popup(QCursor::pos());
        return;
    }
    // The pointer is where the tray was clicked.
    m_lastClick = QCursor::pos();
    // The position is stored first because a receiver may ask for anchor() at once, as the panel's
    // toggle does.
    emit clicked();
}

void StatusIcon::scheduleUpdate()
{
    if (!m_update.isActive())
        m_update.start();
}

void StatusIcon::busyMayHaveChanged()
{
    const bool now = storeIsBusy();
    // While the busy state stays the same, step and animation run on, so a further load does not
    // throw the dots back to the first.
    if (now != m_busy || !m_rendered) {
        m_busy = now;
        m_step = 0;
        m_animation.stop();
        // With reduced motion the first dot stays lit. The setting is read only here, when the
        // busy state changes.
        if (m_busy && !m_effects.reduceMotion())
            m_animation.start();
    }
    // Also needed without a change of state, since the update count may have moved.
    render();
}

void StatusIcon::advance()
{
    m_step = (m_step + 1) % 3;
    render();
}

void StatusIcon::render()
{
    const std::optional<int> shownStep = step();
    const int count = m_delegate.store().updateCount();
    const bool badge = count > 0;
    // An idle icon without updates equals the initial values of the shown fields; without
    // m_rendered it would never get its first picture.
    if (!m_rendered || shownStep != m_shownStep || badge != m_shownBadge) {
        m_rendered = true;
        m_shownStep = shownStep;
        // icon() reads the badge through hasUpdates(), which returns this field, so it must be set
        // before the icon is built.
        m_shownBadge = badge;
        m_tray.setIcon(icon());
    }
    const QString text = labelFor(m_busy, count);
    if (text != m_label) {
        m_label = text;
        m_tray.setToolTip(text);
    }
    emit changed();
}
