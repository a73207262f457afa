#pragma once

#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>

class QSpacerItem;
class SelfUpdate;

// The About page: icon, name, version, the self-update row, the tagline
// and the maker's links.
class AboutView : public QWidget {
    Q_OBJECT

public:
    AboutView(SelfUpdate &selfUpdate, const QString &version, std::function<void(const QUrl &)> openUrl,
              QWidget *parent = nullptr);

protected:
    // The icon is drawn, not a widget: screen readers skip it.
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_icon;
    QSpacerItem *m_iconPlace;
};
