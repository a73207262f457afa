#pragma once

#include "app/panel/PanelModel.h"
#include "app/panel/RowEffects.h"
#include "inventory/Tool.h"
#include "store/Store.h"
#include "store/Usage.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class ElidedLabel;
class FailureText;

// One installed tool in the panel: its name (opening its website), versions
// and last use, its buttons or the progress of its action, the inline delete
// confirmation and the failure box.
class ToolRow : public QWidget {
    Q_OBJECT

public:
    // Store receives the row's actions; the item is what the row shows.
    ToolRow(Store &store, ToolItem item, Confirming &confirming, const RowEffects &effects,
            QWidget *parent = nullptr);

    const Tool &tool() const { return m_item.tool; }
    const ToolItem &item() const { return m_item; }
    // A reused row shows its tool's item as it is now.
    void setItem(const ToolItem &item);
    void setHovering(bool hovering);
    // The keyboard focus is in the row: like hovering, it shows every control.
    void setFocusWithin(bool within);
    // The controls the keyboard reaches now, in their order on screen (with
    // the focus in the row, every control is shown).
    QList<QWidget *> focusOrder();

    // Re-derives what the row shows from the store; widgets change only when
    // something they show changed.
    void refresh();
    // How many times the row's widgets were brought up to date.
    int revision() const { return m_revision; }

    // The row's context menu, built for its current state; the caller owns it.
    QMenu *contextMenu(QWidget *parent = nullptr);

    // The tool's homepage, else its registry's page, else none.
    static std::optional<QUrl> website(const Tool &tool);

signals:
    // The row's height may differ (confirmation or failure box came or went).
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Look {
        Tool tool;
        std::optional<QUrl> website;
        std::optional<Store::Activity> activity;
        std::optional<Store::Failure> failure;
        bool isFavorite = false;
        bool isConfirming = false;
        bool isHovering = false; // or the focus is in the row
        bool isVoiceOverOn = false;
        QString usageText;
        QString usageHelp;
        bool operator==(const Look &) const = default;
    };
    Look derive() const;
    void apply(const Look &look);
    void buildMainLine();
    void buildConfirmation();
    void buildFailure();

    void toggleFavorite();
    void requestUpdate();
    void toggleConfirmation();
    void openWebsite();

    Store &m_store;
    ToolItem m_item;
    Confirming &m_confirming;
    const RowEffects &m_effects;
    bool m_hovering = false;
    bool m_focusWithin = false;
    std::optional<Look> m_shown;
    int m_revision = 0;

    QHBoxLayout *m_mainLine;
    QAbstractButton *m_link;
    QWidget *m_heading;
    ElidedLabel *m_name;
    QLabel *m_version;
    QLabel *m_arrow;
    QLabel *m_latest;
    QLabel *m_usageLabel;
    QLabel *m_queued;
    QProgressBar *m_progress;
    QToolButton *m_delete;
    QToolButton *m_star;
    QPushButton *m_update;

    QWidget *m_confirmation = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirmDelete = nullptr;

    QWidget *m_failure = nullptr;
    FailureText *m_message = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_dismiss = nullptr;
};
