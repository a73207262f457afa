#pragma once

#include "ToolRow.h"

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
class PanelView : public QWidget {
    Q_OBJECT

public:
    enum class Tab { updates, all, favorites };

    PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
              QWidget *parent = nullptr);

    // The visible tools: every tool matching the search, else the tab's.
    QList<Tool> visible() const;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QString search() const;
    void setSearch(const QString &text);
    Confirming &confirming() { return m_confirming; }
    // What the rows use to open addresses, tell a screen reader and read the clock.
    RowEnvironment &environment() { return m_environment; }
    // Ends the application ("Quit Vantik").
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    ToolList &list() const { return *m_list; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildHeader();
    QWidget *buildContent();
    QWidget *buildFooter();
    QWidget *buildShareButton();

    void refresh();
    void refreshContent();
    void refreshCounts();
    void refreshShare();
    void refreshProblems();
    void refreshFooter();
    void refreshEmptyState();

    void watchWindow();
    void checkClosed();
    void copyLink();

    Store &m_store;
    SelfUpdate &m_selfUpdate;
    Launch &m_launch;
    std::function<void()> m_showSettings;
    std::function<void()> m_quit;
    RowEnvironment m_environment = RowEnvironment::standard();

    Tab m_tab = Tab::updates;
    Confirming m_confirming;

    // Whether the published list changed since the last look.
    std::optional<std::optional<QString>> m_publicList;
    // What the main action does: stop the queue, or update the pending
    // tools as they were when it was shown.
    bool m_mainStops = false;
    QList<Tool> m_pending;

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
