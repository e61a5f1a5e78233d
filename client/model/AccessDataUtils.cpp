#include "client/model/AccessDataUtils.h"

#include "core/CryptUtils.h"
#include "core/FormatUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/Defines.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace AccessDataUtils {

namespace {

// The layout of the AES text cipher: Base64 of a 16-byte IV and at least one
// 16-byte block.
bool LooksLikeCipherText(const QByteArray& Stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(Stored, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() >= 32 && decoded.decoded.size() % 16 == 0;
}

} // namespace

QString ShownPassword(const QByteArray& Stored)
{
    if (Stored.isEmpty() || !LooksLikeCipherText(Stored))
        return {};
    QByteArray plain;
    if (!CryptUtils::DecryptAES128String(Stored, Defines::PasswordKey, plain))
        return {};
    return CodePage::AnsiToUnicode(plain);
}

QByteArray StoredPassword(const QString& Typed)
{
    if (Typed.isEmpty())
        return {};
    QByteArray stored;
    if (!CryptUtils::EncryptAES128String(CodePage::UnicodeToAnsi(Typed), Defines::PasswordKey, stored))
        return {};
    return stored;
}

QByteArray ServicePasswordHash(const QString& Typed)
{
    if (Typed.isEmpty())
        return {};
    return TSecurityManager::CreateIndyHash(CodePage::UnicodeToAnsi(Typed));
}

qint32 PortOfText(const QString& Text)
{
    // TextToIntDef takes out up to two thousands dots itself.
    return FormatUtils::TextToIntDef(Text.trimmed(), 0);
}

std::optional<qint32> ReadPort(const QString& Text)
{
    const QString text = Text.trimmed();
    // Only digits and dots: the number reading would take signs and hex too.
    if (text.isEmpty() ||
        std::any_of(text.begin(), text.end(), [](QChar C) { return !(C >= u'0' && C <= u'9') && C != u'.'; }))
        return std::nullopt;
    const qint32 port = PortOfText(text);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool ValidAccessData(const QByteArray& IP, qint32 Port)
{
    return !IP.trimmed().isEmpty() && Port > 0 && Port <= 65535;
}

} // namespace AccessDataUtils
