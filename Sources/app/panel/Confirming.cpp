/*
 * Swaps the open id and reports the closed and the opened confirmation together in one signal.
 */
#include "app/panel/Confirming.h"

#include <utility>

void Confirming::set(std::optional<QString> id)
{
    if (id == m_value)
        return;
    const std::optional<QString> closed = std::exchange(m_value, std::move(id));
    emit changed(closed, m_value);
}

void Confirming::toggle(const QString &id) { set(isOpen(id) ? std::nullopt : std::optional(id)); }
