#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class SelfUpdate;

// The About page: icon, name, version, the self-update row, the tagline
// and the maker's links.
class AboutView : public QWidget {
    Q_OBJECT

public:
    AboutView(SelfUpdate &selfUpdate, const QString &version, std::function<void(const QUrl &)> openUrl,
              QWidget *parent = nullptr);
};
