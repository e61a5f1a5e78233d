/*
 * Gives new rows their stamps and supplies text helpers the tables share. For a row made for
 * reading, the New functions set a mark instead of a value; reading the field clears the mark, and
 * the Fill functions later stamp what is still marked.
 */
#include "messaging/TableUtils.h"

#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <utility>

namespace TableUtils {

void NewCreated(bool ForReading, double& Created, bool& Unread)
{
    Unread = ForReading;
    if (!ForReading)
        Created = Clock::Now();
}

void NewIdentifier(bool ForReading, QByteArray& Identifier, bool& Unread)
{
    Unread = ForReading;
    if (!ForReading)
        Identifier = WMisc::NewGUIDText();
}

void FillCreated(double& Created, bool& Unread)
{
    // The mark is cleared as it is tested, so a second call keeps the first stamp.
    if (std::exchange(Unread, false))
        Created = Clock::Now();
}

void FillIdentifier(QByteArray& Identifier, bool& Unread)
{
    if (std::exchange(Unread, false))
        Identifier = WMisc::NewGUIDText();
}

void ReportError(const QByteArray& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Text);
}

bool SameText(const QByteArray& A, const QByteArray& B)
{
    // Plain bytes first: most keys are digits, and equal bytes are equal text.
    if (A == B)
        return true;
    if (A.size() != B.size())
        return false;
    return StringsAndCharsUtils::SameTextA(A, B);
}

QByteArray EnumText(int Value, std::initializer_list<const char*> Texts)
{
    // With four texts, 3 gives the last one, while 4 and -1 give "?".
    if (Value < 0 || Value >= int(Texts.size()))
        return "?";
    return Ansi(Texts.begin()[Value]);
}

QByteArray Ansi(const char* Utf8)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(Utf8));
}

QByteArray ListTimeText(double DateTime)
{
    // Written as a negation so that NaN gives the empty text too.
    if (!(DateTime > 0.01))
        return {};
    return CodePage::UnicodeToAnsi(DateFormat::FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), DateTime));
}

} // namespace TableUtils
