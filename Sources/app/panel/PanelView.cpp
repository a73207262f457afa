#include "PanelView.h"

PanelView::PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
                     QWidget *parent)
    : QWidget(parent), m_store(store), m_selfUpdate(selfUpdate), m_launch(launch),
      m_showSettings(std::move(showSettings))
{
    setFixedSize(380, 540);
}
