/*
 * Builds the About page as one centred column and paints its icon by hand. The constructor renders
 * the icon once into a pixmap and reserves an 80 by 80 spacer for it; paintEvent then reads the
 * spacer's geometry, so the layout alone decides where the icon lands. Clicks on the two links go
 * out through the openUrl callback.
 */
#include "app/settings/AboutView.h"

#include "app/SelfUpdateRow.h"
#include "app/StatusGlyph.h"
#include "app/Style.h"
#include "app/settings/Links.h"
#include "app/settings/SettingsForm.h"
#include "platform/BuildSettings.h"
#include "platform/Localized.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPixmap applicationIcon(const QPalette &palette, qreal ratio)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(80, 80), ratio);
    // Without an application icon, the status glyph stands in.
    QImage glyph = StatusGlyph::tinted(StatusGlyph::image(std::nullopt, false, 4 * ratio),
                                       palette.color(QPalette::WindowText));
    // Sizes here are device pixels: at a ratio of 2 the glyph is fitted into 160 by 160, and
    // setting the ratio afterwards makes that 80 by 80 in logical units.
    QPixmap pixmap = QPixmap::fromImage(glyph).scaled(QSize(80, 80) * ratio, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

AboutView::AboutView(SelfUpdate &selfUpdate, const QString &version, std::function<void(const QUrl &)> openUrl,
                     QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(6);

    m_icon = applicationIcon(palette(), devicePixelRatioF());
    m_iconPlace = new QSpacerItem(80, 80, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_iconPlace);

    auto *name = new QLabel(QStringLiteral("Vantik"));
    name->setFont(Style::weighted(Style::title(), QFont::DemiBold));
    column->addWidget(name, 0, Qt::AlignHCenter);

    auto *versionLabel = SettingsForm::secondaryLabel(localized("Version %1").arg(version));
    versionLabel->setWordWrap(false);
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(versionLabel, 0, Qt::AlignHCenter);

    auto *update = new SelfUpdateRow(selfUpdate);
    update->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    column->addWidget(update, 0, Qt::AlignHCenter);

    column->addSpacing(6);
    column->addWidget(new QLabel(localized("Every CLI on your computer, in the tray.")), 0, Qt::AlignHCenter);

    column->addSpacing(6);
    auto *links = new QHBoxLayout;
    links->setSpacing(20);
    const QUrl home = Links::home();
    const QUrl support = Links::support();
    auto *homeLink = SettingsForm::linkButton(home.host());
    // The path of a "mailto:" URL is the bare address, so the button reads without the scheme
    // while the click still passes on the full URL.
    auto *supportLink = SettingsForm::linkButton(support.path());
    connect(homeLink, &QPushButton::clicked, this, [openUrl, home] { openUrl(home); });
    connect(supportLink, &QPushButton::clicked, this, [openUrl, support] { openUrl(support); });
    links->addWidget(homeLink);
    links->addWidget(supportLink);
    column->addLayout(links);
    column->setAlignment(links, Qt::AlignHCenter);
}

void AboutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect place = m_iconPlace->geometry();
    // QRect::center() rounds down, so 39 rather than 40 leads back to the left edge: a spacer from
    // x 28 and 300 wide has its centre at 177, and the icon starts at 138, with 110 pixels free on
    // both sides.
    painter.drawPixmap(QRect(place.center().x() - 39, place.top(), 80, 80), m_icon);
}
