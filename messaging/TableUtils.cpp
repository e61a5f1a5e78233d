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

namespace {

// Identifiers are hexadecimal: folding a to z is what the look-up ignores.
QByteArray HintKey(QByteArrayView ID)
{
    QByteArray key = ID.toByteArray();
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return key;
}

// Below this many rows the plain look-up is as fast as any hint.
constexpr int MinIndexedRows = 64;
// Look-ups that pay for one rebuild of the hints: a table that keeps changing
// under its hints costs at most a small constant factor over the plain look-up.
constexpr qint64 LookupsPerRebuild = 16;

} // namespace

int TIDIndex::Hinted(const TIDCollection& Table, const QByteArray& Key, QByteArrayView ID, bool& Stale) const
{
    const auto hint = FHints.constFind(Key);
    if (hint == FHints.cend())
        return -1;
    if (hint->Index < Table.Count() && Table.GetItem(hint->Index) == hint->Row &&
        hint->Row->ID().compare(ID, Qt::CaseInsensitive) == 0)
        return hint->Index;
    Stale = true;
    return -1;
}

bool TIDIndex::KnowsRows(const TIDCollection& Table, int Count) const
{
    return Count == FCount &&
           (Count == 0 || (Table.GetItem(0) == FFirst && Table.GetItem(Count - 1) == FLast));
}

int TIDIndex::IndexOf(const TIDCollection& Table, QByteArrayView ID) const
{
    if (ID.isEmpty())
        return -1;
    if (Table.Count() < MinIndexedRows)
        return Table.IndexOfID(ID);
    ++FLookupsSinceRebuild;
    const QByteArray key = HintKey(ID);
    bool stale = false;
    int index = Hinted(Table, key, ID, stale);
    if (index >= 0)
        return index;
    // Make the hints anew when they are out of date and enough look-ups have
    // passed since the last time; a key that is merely unknown is looked up
    // plainly (it may not be in the table at all).
    const bool outOfDate = stale || FHints.isEmpty() || !KnowsRows(Table, Table.Count());
    if (outOfDate && (FHints.isEmpty() || FLookupsSinceRebuild >= LookupsPerRebuild)) {
        Rebuild(Table);
        index = Hinted(Table, key, ID, stale);
        if (index >= 0)
            return index;
    }
    index = Table.IndexOfID(ID);
    if (index >= 0)
        FHints.insert(key, {index, Table.GetItem(index)});
    return index;
}

void TIDIndex::Remember(const TIDCollection& Table, int Index) const
{
    const TIDCollectionItem* row = Table.GetItem(Index);
    if (!row || row->ID().isEmpty() || Table.Count() < MinIndexedRows || FHints.isEmpty())
        return;
    // An earlier row with the same identifier stays the answer.
    const QByteArray key = HintKey(row->ID());
    if (!FHints.contains(key))
        FHints.insert(key, {Index, row});
    // A row appended to rows the hints know keeps them up to date.
    if (Index == Table.Count() - 1 && KnowsRows(Table, Index)) {
        FCount = Table.Count();
        FLast = row;
    }
}

void TIDIndex::Rebuild(const TIDCollection& Table) const
{
    FHints.clear();
    const int count = Table.Count();
    FHints.reserve(count);
    for (int i = 0; i < count; ++i) {
        const TIDCollectionItem* row = Table.GetItem(i);
        if (row->ID().isEmpty())
            continue;
        const QByteArray key = HintKey(row->ID());
        if (!FHints.contains(key)) // the first row of an identifier is the answer
            FHints.insert(key, {i, row});
    }
    FCount = count;
    FFirst = count > 0 ? Table.GetItem(0) : nullptr;
    FLast = count > 0 ? Table.GetItem(count - 1) : nullptr;
    FLookupsSinceRebuild = 0;
}

QByteArray EnumText(int Value, std::initializer_list<const char*> Texts)
{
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
    if (!(DateTime > 0.01))
        return {};
    return CodePage::UnicodeToAnsi(DateFormat::FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), DateTime));
}

} // namespace TableUtils
