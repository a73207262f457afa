/*
 * Decides at start-up whether the panel opens, from the kind of launch and two stored flags.
 */
#include "app/Launch.h"

#include "platform/Defaults.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>

Launch::Launch(Defaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

void Launch::setShowsWelcome(bool shows)
{
    if (m_showsWelcome == shows)
        return;
    m_showsWelcome = shows;
    emit showsWelcomeChanged();
}

bool Launch::shouldOpenPanel(bool isPlain, bool isAtLogin)
{
    const QString relaunchedKey = QStringLiteral("relaunchedByUpdate");
    const QString welcomedKey = QStringLiteral("welcomed");
    const bool relaunched = m_defaults.boolean(relaunchedKey).value_or(false);
    // Cleared on every start, whatever the decision, so an update's relaunch keeps the panel
    // closed only once.
    m_defaults.remove(relaunchedKey);
    const bool open = isPlain && !isAtLogin && !relaunched;
    // A login start does not use up the welcome; it waits for the first launch that opens the
    // panel.
    if (open && !m_defaults.boolean(welcomedKey).value_or(false)) {
        m_defaults.setBoolean(welcomedKey, true);
        setShowsWelcome(true);
    }
    return open;
}

bool Launch::isAtLogin() { return isAtLogin(QCoreApplication::arguments()); }

bool Launch::isAtLogin(const QStringList &arguments) { return arguments.mid(1).contains(LoginItem::loginArgument()); }
