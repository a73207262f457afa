/*
 * Finds the version in YAML text with one multiline pattern instead of a YAML parser, leaving out
 * quotes and a leading v.
 */
#include "inventory/Krew.h"

#include <QRegularExpression>

std::optional<QString> Inventory::krewVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^  version: \"?v?([^\"\\s]+)"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}
