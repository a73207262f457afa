#pragma once

#include <QObject>
#include <QStringList>

class Defaults;

// The launch decision: whether the panel opens by itself, and the one-time
// welcome banner.
class Launch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsWelcome READ showsWelcome WRITE setShowsWelcome NOTIFY showsWelcomeChanged)

public:
    explicit Launch(Defaults &defaults, QObject *parent = nullptr);

    bool showsWelcome() const { return m_showsWelcome; }
    void setShowsWelcome(bool shows);

    // Called once at start-up; opens the panel only for a plain launch by hand.
    bool shouldOpenPanel(bool isPlain, bool isAtLogin);

    // Whether this process was started by the login item.
    static bool isAtLogin();
    static bool isAtLogin(const QStringList &arguments);

signals:
    void showsWelcomeChanged();

private:
    Defaults &m_defaults;
    bool m_showsWelcome = false;
};
