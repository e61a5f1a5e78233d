/*
 * Converts both ways through the system's ANSI code page; the adapter's options have no influence
 * on either conversion.
 */
#include "core/StrAdapterDefault.h"

#include "platform/CodePage.h"

QString TDefaultAdapter::Decode(const QByteArray& ACodedString) const
{
    return CodePage::AnsiToUnicode(ACodedString);
}

QByteArray TDefaultAdapter::Encode(const QString& AText) const
{
    return CodePage::UnicodeToAnsi(AText);
}
