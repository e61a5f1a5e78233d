#include "core/SecurityUtils.h"

#include "platform/CodePage.h"

#include <QRandomGenerator>
#include <openssl/evp.h>

TSecurityManager* SecurityManager = nullptr;

namespace {

QByteArray Digest(const EVP_MD* Md, const QByteArray& Bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(Bytes.constData(), size_t(Bytes.size()), digest, &length, Md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper();
}

} // namespace

QByteArray TSecurityManager::CreateIndyHash(const QByteArray& Source)
{
    // Passwords were always hashed as 7-bit ASCII: umlauts and every other
    // character outside it hash as "?", which stored hashes depend on.
    QByteArray ascii(Source);
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return Digest(EVP_md5(), ascii);
}

QByteArray TSecurityManager::CreateLockBox2Hash(const QByteArray& Source)
{
    const QString text = CodePage::AnsiToUnicode(Source);
    QByteArray utf16;
    utf16.reserve(text.size() * 2);
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    return Digest(EVP_sha1(), utf16);
}

QString TSecurityManager::GeneratePassword(int ALength, TPasswordModes Mode)
{
    static constexpr char16_t kLower[] = u"abcdefghijklmnopqrstuvwxyz";
    static constexpr char16_t kUpper[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr char16_t kNumbers[] = u"0123456789";

    QString result;
    if (Mode.IsEmpty() || ALength < 1)
        return result;
    result.reserve(ALength);
    // Passwords come from the system's cryptographic source, never from a
    // clock-seeded generator that repeats within one clock tick.
    QRandomGenerator* random = QRandomGenerator::system();
    TPasswordModes remaining = Mode;
    while (result.size() < ALength) {
        TPasswordMode available[4];
        int count = 0;
        for (TPasswordMode m : {pmLower, pmUpper, pmNumbers, pmExtra})
            if (remaining.Contains(m))
                available[count++] = m;
        if (count == 0)
            break; // only once-per-password classes were chosen, and both are used
        // Equal chance among the classes still open, as drawing 0..3 and drawing
        // again on a closed class would give.
        switch (available[random->bounded(count)]) {
        case pmLower:
            result.append(QChar(kLower[random->bounded(26)]));
            break;
        case pmUpper:
            result.append(QChar(kUpper[random->bounded(26)]));
            remaining.Exclude(pmUpper);
            break;
        case pmNumbers:
            result.append(QChar(kNumbers[random->bounded(10)]));
            break;
        case pmExtra:
            result.append(QLatin1Char('!'));
            remaining.Exclude(pmExtra);
            break;
        }
    }
    return result;
}
