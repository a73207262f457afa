#pragma once

#include "app/panel/PanelModel.h"
#include "app/panel/ToolRow.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class Launch;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class SelfUpdate;
class Store;
class ToolList;

// The content of the panel window under the status icon: the welcome
// banner, the search field and tabs, the tools by source, and the footer.
// It presents its PanelModel and hands the user's requests to it.
class PanelView : public QWidget {
    Q_OBJECT

public:
    using Tab = PanelModel::Tab;

    PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
              QWidget *parent = nullptr);
    ~PanelView() override;

    // The visible tools: every tool matching the search, else the tab's.
    QList<Tool> visible() const;

    PanelModel &model() { return m_model; }
    Tab tab() const { return m_model.tab(); }
    void setTab(Tab tab) { m_model.setTab(tab); }
    QString search() const { return m_model.search(); }
    void setSearch(const QString &text) { m_model.setSearch(text); }
    Confirming &confirming() { return m_model.confirming(); }
    // What the rows use to open addresses, tell a screen reader and read the clock.
    RowEffects &rowEffects() { return m_rowEffects; }
    ToolList &list() const { return *m_list; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class PanelViewTest;

    QWidget *buildWelcome();
    QWidget *buildHeader();
    QWidget *buildContent();
    QWidget *buildFooter();
    QWidget *buildShareButton();

    void showSearch();
    void showContent();
    void showCounts();
    void showShare();
    void showProblems();
    void showStatus();
    void showMainAction();
    void showEmptyState();

    void watchWindow();
    void checkClosed();

    SelfUpdate &m_selfUpdate;
    Launch &m_launch;
    PanelModel m_model;
    std::function<void()> m_showSettings;
    // Ends the application ("Quit Vantik").
    std::function<void()> m_quit;
    RowEffects m_rowEffects = RowEffects::standard();

    QWidget *m_welcome;
    QLineEdit *m_search;
    QToolButton *m_clear;
    QTabBar *m_tabs;
    QWidget *m_share;
    QProgressBar *m_shareProgress;
    QLabel *m_shareProblem;
    QPushButton *m_shareButton;
    QWidget *m_content;
    ToolList *m_list;
    QWidget *m_empty;
    QLabel *m_emptySymbol;
    QProgressBar *m_emptyProgress;
    QLabel *m_emptyTitle;
    QLabel *m_emptyMessage;
    QWidget *m_problems;
    QVBoxLayout *m_problemLines;
    QToolButton *m_gear;
    QAction *m_checkAgain;
    QLabel *m_status;
    QPushButton *m_mainAction;

    QPointer<QWidget> m_window;
    QTimer m_closeWatch;
};
