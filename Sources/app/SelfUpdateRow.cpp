/*
 * Shows the state of the application's own update as one line with an optional failure below it.
 * The constructor builds the widgets once and connects the model's change signals to refresh(),
 * which derives everything visible from the model. A click only starts the installation; its
 * progress comes back through those signals.
 */
#include "app/SelfUpdateRow.h"

#include "app/Style.h"
#include "platform/Localized.h"
#include "store/SelfUpdate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SelfUpdateRow::SelfUpdateRow(SelfUpdate &selfUpdate, QWidget *parent) : QWidget(parent), m_selfUpdate(selfUpdate)
{
    setFont(Style::caption());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Style::weighted(Style::caption(), QFont::Medium));
    line->addWidget(m_title);
    line->addSpacing(8);
    line->addStretch(1);

    m_progress = Style::busyIndicator(nullptr, QSize(48, 8));
    m_progress->setAccessibleName(localized("Updating Vantik"));
    line->addWidget(m_progress);

    m_waiting = new QLabel(localized("Restarts when the current command finishes"));
    Style::setTextColor(m_waiting, Style::secondary(palette()));
    line->addWidget(m_waiting);

    m_install = new QPushButton(localized("Update and reopen"));
    // Flat and without a border, the button reads as a link within the line.
    m_install->setFlat(true);
    // A style sheet makes the button take the application font, not the row's.
    m_install->setFont(Style::caption());
    m_install->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(m_install, palette().color(QPalette::Link));
    m_install->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    connect(m_install, &QPushButton::clicked, this, &SelfUpdateRow::install);
    line->addWidget(m_install);
    // The labels, progress bar and button made without a parent become children of this row here,
    // as the line joins the installed layout.
    column->addLayout(line);

    m_failure = new QLabel;
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    Style::setTextColor(m_failure, Style::red(palette()));
    column->addWidget(m_failure);

    for (auto signal : {&SelfUpdate::availableChanged, &SelfUpdate::phaseChanged, &SelfUpdate::isRequestedChanged,
                        &SelfUpdate::failureChanged})
        connect(&m_selfUpdate, signal, this, &SelfUpdateRow::refresh);
    // The signals report changes only, so the first state has to be read by hand.
    refresh();
}

void SelfUpdateRow::refresh()
{
    const auto &available = m_selfUpdate.available();
    if (!available) {
        hide();
        return;
    }
    // Without a parent yet, showing would open a window of its own: the row
    // only stops being hidden and shows with the parent it is given.
    if (isWindow())
        setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    else
        show();
    m_title->setText(localized("Vantik %1 is available").arg(*available));
    const auto phase = m_selfUpdate.phase();
    const bool downloading = phase == SelfUpdate::Phase::downloading;
    // Exactly one of progress, waiting note and button is switched on. A waiting phase that nobody
    // requested still offers the button.
    const bool waiting = !downloading && phase == SelfUpdate::Phase::waiting && m_selfUpdate.isRequested();
    m_progress->setVisible(downloading);
    m_waiting->setVisible(waiting);
    m_install->setVisible(!downloading && !waiting);
    const auto &failure = m_selfUpdate.failure();
    m_failure->setVisible(failure.has_value());
    m_failure->setText(failure.value_or(QString()));
}

// The lambda takes the model as a parameter and captures nothing, because captures would die with
// the temporary lambda while the coroutine is suspended. It does not touch the row, which may go
// away meanwhile; the model has to outlive the installation.
void SelfUpdateRow::install()
{
    // Not kept: the installation ends by itself, with a relaunch or a failure.
    [](SelfUpdate &selfUpdate) -> QCoro::Task<> {
        // Set before installing, since refresh() shows the waiting note only for a requested
        // update.
        selfUpdate.setRequested(true);
        co_await selfUpdate.install();
    }(m_selfUpdate);
}
