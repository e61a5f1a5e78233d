/*
 * Turns a version text into a list of ints, which can be written back in dotted form or compared
 * number by number. All checking of the text happens in the parsing.
 */
#include "client/model/VersionUtils.h"

#include <QStringList>

namespace VersionUtils {

std::optional<QList<int>> ParseVersion(const QString& Text)
{
    QString text = Text.trimmed();
    text.replace(u',', u'.');
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u'.');
    if (parts.size() > MaxParts)
        return std::nullopt;
    QList<int> numbers;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > MaxPartDigits)
            return std::nullopt;
        // Only the ASCII digits pass, so a sign or an inner blank is refused. With nine digits at
        // most (999999999) the part fits an int, and toInt cannot fail.
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        numbers << part.toInt();
    }
    return numbers;
}

QString NormalizedVersion(const QString& Text)
{
    const std::optional<QList<int>> parts = ParseVersion(Text);
    if (!parts)
        return {};
    QStringList texts;
    // The way through int drops leading zeros: "2,07" becomes "2.7".
    for (int part : *parts)
        texts << QString::number(part);
    return texts.join(u'.');
}

int CompareVersions(const QList<int>& Left, const QList<int>& Right)
{
    const qsizetype count = std::max(Left.size(), Right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int left = Left.value(i, 0);
        const int right = Right.value(i, 0);
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

} // namespace VersionUtils
