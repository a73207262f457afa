#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The one open delete confirmation of the whole panel: the id of the row
// whose confirmation is open. Every row shares it, so opening one closes
// any other.
class Confirming : public QObject {
    Q_OBJECT

public:
    const std::optional<QString> &value() const { return m_value; }
    bool isOpen(const QString &id) const { return m_value == id; }
    // Tells the rows only of a change.
    void set(std::optional<QString> id);
    // Opens the confirmation of `id`, or closes it when it is the open one.
    void toggle(const QString &id);

signals:
    // The confirmation of `closed` closed and that of `opened` opened (either
    // may be none).
    void changed(const std::optional<QString> &closed, const std::optional<QString> &opened);

private:
    std::optional<QString> m_value;
};
