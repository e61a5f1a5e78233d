#include "persistence/XMLLibText.h"

#include "core/StrAdapter.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>

namespace XMLLib {

QString Text(const QByteArray& AByteText)
{
    return CodePage::AnsiToUnicode(AByteText);
}

QByteArray ByteText(const QString& AText)
{
    return CodePage::UnicodeToAnsi(AText);
}

bool SameText(const QByteArray& A, const QByteArray& B)
{
    return A == B || Text(A).compare(Text(B), Qt::CaseInsensitive) == 0;
}

namespace {

const TStringAdapter& FallbackAdapter()
{
    static const TStringAdapter adapter(QStringLiteral("UTF-8"), nullptr);
    return adapter;
}

const TStringAdapter& Adapter(const TStringAdapter* AAdapter)
{
    return AAdapter ? *AAdapter : FallbackAdapter();
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

} // namespace

QByteArray DecodeText(const TStringAdapter* AAdapter, const QByteArray& ABytes, TStringDataType AType)
{
    return ByteText(Adapter(AAdapter).StringDecode(ABytes, AType));
}

QByteArray EncodeText(const TStringAdapter* AAdapter, const QByteArray& AByteText, TStringDataType AType)
{
    return Adapter(AAdapter).StringEncode(Text(AByteText), AType);
}

QByteArray TrimBlanks(const QByteArray& AText)
{
    qsizetype b = 0;
    qsizetype e = AText.size();
    while (b < e && IsBlank(AText[b]))
        ++b;
    while (e > b && IsBlank(AText[e - 1]))
        --e;
    return AText.mid(b, e - b);
}

QByteArray TrimRightBlanks(const QByteArray& AText)
{
    qsizetype e = AText.size();
    while (e > 0 && IsBlank(AText[e - 1]))
        --e;
    return AText.left(e);
}

QByteArray RemoveChars(const QByteArray& AText, const char* AChars)
{
    // Most texts hold none of them: they are shared instead of copied.
    const auto removed = [AChars](char c) { return c != 0 && std::strchr(AChars, c); };
    if (std::none_of(AText.cbegin(), AText.cend(), removed))
        return AText;
    QByteArray out;
    out.reserve(AText.size());
    for (char c : AText)
        if (c == 0 || !std::strchr(AChars, c))
            out.append(c);
    return out;
}

qsizetype IndexOfNoCase(const QByteArray& AText, const QByteArray& AWhat, qsizetype AFrom)
{
    const qsizetype n = AText.size();
    const qsizetype m = AWhat.size();
    if (m == 0)
        return AFrom <= n ? AFrom : -1;
    for (qsizetype i = AFrom; i + m <= n; ++i) {
        qsizetype k = 0;
        while (k < m && Lower(AText[i + k]) == Lower(AWhat[k]))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

QByteArray ReplaceNoCase(const QByteArray& AText, const QByteArray& AWhat, const QByteArray& AWith)
{
    qsizetype at = IndexOfNoCase(AText, AWhat);
    if (at < 0)
        return AText;
    QByteArray out;
    qsizetype from = 0;
    while (at >= 0) {
        out.append(AText.constData() + from, at - from);
        out.append(AWith);
        from = at + AWhat.size();
        at = IndexOfNoCase(AText, AWhat, from);
    }
    out.append(AText.constData() + from, AText.size() - from);
    return out;
}

bool StartsWithNoCase(const char* APos, const char* AEnd, const char* AWhat)
{
    const std::size_t m = std::strlen(AWhat);
    if (std::size_t(AEnd - APos) < m)
        return false;
    for (std::size_t k = 0; k < m; ++k)
        if (Lower(APos[k]) != Lower(AWhat[k]))
            return false;
    return true;
}

} // namespace XMLLib

namespace XMLLib {

bool ReadQuotedValue(const char*& APos, const char* AEnd, QByteArray& AValue, bool AEqualsRequired,
                     bool AApostropheAllowed)
{
    const char* p = APos;
    while (p < AEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (AEqualsRequired) {
        if (p >= AEnd || *p != '=')
            return false;
        ++p;
    }
    while (p < AEnd && *p != 0 && *p != '"' && !(AApostropheAllowed && *p == '\''))
        ++p;
    if (p >= AEnd || *p == 0)
        return false;
    const char quote = *p++;
    const char* start = p;
    while (p < AEnd && *p != quote && *p != 0)
        ++p;
    AValue = QByteArray(start, p - start);
    if (p < AEnd && *p == quote)
        ++p;
    APos = p;
    return true;
}

} // namespace XMLLib
