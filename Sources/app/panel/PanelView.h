#pragma once

#include <QWidget>

#include <functional>

class Launch;
class SelfUpdate;
class Store;

// The content of the panel window under the status icon.
class PanelView : public QWidget {
    Q_OBJECT

public:
    PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
              QWidget *parent = nullptr);

private:
    Store &m_store;
    SelfUpdate &m_selfUpdate;
    Launch &m_launch;
    std::function<void()> m_showSettings;
};
