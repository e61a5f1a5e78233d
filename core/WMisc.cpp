/*
 * Collects helpers for identifiers, the MAC address, day-count dates and file times. The date
 * functions share one path: DateFormat::Decode splits the day count into parts, and the answer is
 * read from those parts or rebuilt through DateOfParts, with 0 standing for a date that cannot be
 * decoded. GetMACAddress keeps its answer in one process-wide state. Setting another query leaves
 * a kept address in place, so ClearMACAddressCache must run before the new query is asked.
 */
#include "core/WMisc.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NetworkInfo.h"
#include "platform/NumberFormat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>
#include <array>
#include <cstring>

namespace WMisc {

std::array<QString, 7> ShortDayNames = {QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"),
                                        QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa"),
                                        QStringLiteral("So")};
std::array<QString, 7> LongDayNames = {QStringLiteral("Montag"),   QStringLiteral("Dienstag"),
                                       QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"),
                                       QStringLiteral("Freitag"),  QStringLiteral("Samstag"),
                                       QStringLiteral("Sonntag")};
const QString LineBreak = QStringLiteral("\r\n");

namespace {

struct TMACState
{
    QByteArray Cached;
    std::function<QByteArray()> Query;
};

TMACState& MACState()
{
    // Built on first use, so a call made while other globals are still being initialised finds it
    // ready.
    static TMACState state;
    return state;
}

} // namespace

QByteArray NewGUIDText(const QByteArray& separator, bool shortForm)
{
    const QUuid uuid = QUuid::createUuid();
    std::array<uchar, 16> bytes{};
    if (!uuid.isNull()) {
        uchar* d = bytes.data();
        // Fixing the byte order makes the text independent of the machine: a first field of
        // 0x00112233 becomes "33221100".
        qToLittleEndian<quint32>(uuid.data1, d);
        qToLittleEndian<quint16>(uuid.data2, d + 4);
        qToLittleEndian<quint16>(uuid.data3, d + 6);
        std::memcpy(d + 8, uuid.data4, 8);
    }
    // Every new table row makes two of these: one allocation for the text.
    static constexpr char digits[] = "0123456789ABCDEF";
    // The short form starts at byte 10 and so gives 12 digits from bytes 10 to 15.
    const size_t first = shortForm ? 10 : 0;
    // The buffer starts uninitialised; the loop below writes two digits per byte and so fills
    // exactly this length.
    QByteArray hex(qsizetype(2 * (bytes.size() - first)), Qt::Uninitialized);
    char* out = hex.data();
    for (size_t i = first; i < bytes.size(); ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
    return separator.isEmpty() ? hex : JoinPairs(hex, separator);
}

bool IsGUIDText(QByteArrayView text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QByteArray GetMACAddress(const QByteArray& separator)
{
    TMACState& state = MACState();
    if (!state.Cached.isEmpty())
        return state.Cached;
    // A query set by SetMACAddressQuery replaces the adapters entirely: when it answers with
    // nothing, they are not asked as a fallback.
    const QByteArray address = state.Query ? state.Query() : NetworkInfo::FirstHardwareAddress();
    if (address.isEmpty())
        return QByteArray();
    state.Cached = JoinPairs(address.toHex().toUpper(), separator);
    return state.Cached;
}

void SetMACAddressQuery(std::function<QByteArray()> query)
{
    MACState().Query = std::move(query);
}

void ClearMACAddressCache()
{
    MACState().Cached.clear();
}

QByteArray JoinPairs(const QByteArray& text, const QByteArray& separator)
{
    const qsizetype pairs = text.size() / 2;
    QByteArray out;
    // Exact final length: three pairs and a one-character separator need 6 + 2 = 8. Without pairs
    // the separator term must be 0, not negative.
    out.reserve(pairs * 2 + (pairs > 0 ? (pairs - 1) * separator.size() : 0));
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        if (i > 0)
            out += separator;
        out.append(text.constData() + i, 2);
    }
    return out;
}

double FileAgeToDateTime(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return 0;
    return DateFormat::FromQDateTime(info.lastModified());
}

bool SetFileDateTime(const QString& fileName, double dateTime)
{
    const QDateTime time = DateFormat::ToQDateTime(dateTime);
    if (!time.isValid())
        return false;
    // Append keeps the content; ExistingOnly keeps a missing file missing.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}

namespace {

double DateOfParts(int year, int month, int day)
{
    // A date that cannot be encoded becomes 0, the same answer the callers give for an undecodable
    // one.
    return DateFormat::TryEncodeDate(year, month, day).value_or(0);
}

} // namespace

int IsoDayOfWeek(double date)
{
    const auto p = DateFormat::Decode(date);
    return p ? p->DayOfWeek : 0;
}

int GetYear(double date)
{
    const auto p = DateFormat::Decode(date);
    return p ? p->Year : 0;
}

double FirstDayOfWeek(double date)
{
    const auto p = DateFormat::Decode(date);
    // Weekdays run from 1 to 7, so a Wednesday (3) goes back two days and a Monday none. Encoding
    // the parts anew drops the time of day.
    return p ? DateOfParts(p->Year, p->Month, p->Day) - (p->DayOfWeek - 1) : 0;
}

double FirstDayOfMonth(double date)
{
    const auto p = DateFormat::Decode(date);
    return p ? DateOfParts(p->Year, p->Month, 1) : 0;
}

double FirstDayOfQuarter(double date)
{
    const auto p = DateFormat::Decode(date);
    // Integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7,
    // July.
    return p ? DateOfParts(p->Year, (p->Month - 1) / 3 * 3 + 1, 1) : 0;
}

double FirstDayOfYear(double date)
{
    const auto p = DateFormat::Decode(date);
    return p ? DateOfParts(p->Year, 1, 1) : 0;
}

int QuarterOf(double date)
{
    // The replacement by today applies to exactly 0; the other date functions here decode 0 as the
    // day it stands for.
    const auto p = DateFormat::Decode(date == 0 ? Clock::Today() : date);
    return p ? (p->Month - 1) / 3 + 1 : 0;
}

double QuarterTextToDate(const QByteArray& text)
{
    if (text.size() != 6)
        return 0;
    // The second character tells the two forms apart: it is the separator in "3/2024" and a digit
    // in "2024/3". The separator itself is not looked at further.
    const bool quarterFirst = !(text[1] >= '0' && text[1] <= '9');
    const QByteArray quarterText = quarterFirst ? text.left(1) : text.right(1);
    const QByteArray yearText = quarterFirst ? text.right(4) : text.left(4);
    const auto quarter = NumberFormat::TryStrToInt(CodePage::AnsiToUnicode(quarterText));
    const auto year = NumberFormat::TryStrToInt(CodePage::AnsiToUnicode(yearText));
    if (!quarter || !year || *quarter < 1 || *quarter > 4)
        return 0;
    // Quarter 3 gives month 3 * 3 - 2 = 7.
    return DateOfParts(*year, *quarter * 3 - 2, 1);
}

QString IfThenStr(bool condition, const QString& a, const QString& b)
{
    return condition ? a : b;
}

int IfThenInt(bool condition, int a, int b)
{
    return condition ? a : b;
}

double IfThenFloat(bool condition, double a, double b)
{
    return condition ? a : b;
}

void ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace WMisc
