/*
 * Keeps an element's attributes as an owning list of name and value objects, parses them from the
 * text of a tag and writes them back. An attribute enters the list through AppendNew while it
 * still has no name; name and value follow. It points back at its list, and its destructor uses
 * that pointer to take itself out, so code that has already removed it clears the pointer first.
 * PrepareForWrite is a separate pass that drops null values if the options ask for it and rejects
 * blank names; AppendAttributes does not run it.
 */
#include "persistence/XMLLibAttributes.h"

#include "persistence/XMLLibErrors.h"
#include "persistence/XMLLibNode.h"
#include "persistence/XMLLibText.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <stdexcept>

using XMLLib::Text;

namespace {

// A zero byte is no blank: the scans below test for it themselves and end there.
bool IsAttrBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// The destructors are virtual, so operator delete receives the size of the object's real class,
// and the queue can tell a derived object from its own kind.
QUORVEX_XML_RECYCLED_IMPL(TXMLAttribute)
QUORVEX_XML_RECYCLED_IMPL(TXMLAttributeList)

// ---------------------------------------------------------------- TXMLAttribute

TXMLAttribute::TXMLAttribute(TXMLAttributeList* AttrList, const QByteArray& Data)
    : fOptions(AttrList ? AttrList->Options() : nullptr), fAttrList(AttrList)
{
    fValue.SetOptions(fOptions);
    if (!Data.isEmpty())
        ParseAttribute(Data);
}

TXMLAttribute::TXMLAttribute(TXMLAttributeList* AttrList, const QByteArray& AName, const QByteArray& AValue)
    : TXMLAttribute(AttrList)
{
    // The name is checked against the list although this attribute is not in it. If SetName
    // raises, the destructor still runs, because the delegated constructor has finished; Extract
    // then finds nothing to remove.
    SetName(AName);
    fValue.SetAsString(AValue);
}

TXMLAttribute::~TXMLAttribute()
{
    if (fAttrList)
        fAttrList->Extract(this);
}

void TXMLAttribute::SetOptions(TXMLLibConfig* AOptions)
{
    if (!AOptions)
        return;
    fOptions = AOptions;
    fValue.SetOptions(AOptions);
}

void TXMLAttribute::SetName(const QByteArray& Value)
{
    if (!IsValidAttrName(Value))
        throw EXMLNodeAttrNameInvalid(XMLLib::WithLine(
            QStringLiteral("TXMLAttribute.SetName(): Attribute name (\"%1\") is invalid!").arg(Text(Value))));
    if (Value.isEmpty())
        throw EXMLNodeAttrNameInvalid(
            XMLLib::WithLine(QStringLiteral("TXMLAttribute.SetName(): Attribute name can not be empty!")));
    if (fAttrList && fAttrList->Exists(Value))
        throw EXMLNodeAttrNameExists(XMLLib::WithLine(
            QStringLiteral("TXMLAttribute.SetName(): Attribute with the name (\"%1\") already exist!")
                .arg(Text(Value))));
    fName = Value;
}

void TXMLAttribute::Assign(const TXMLAttribute* Attribute)
{
    if (!Attribute)
        throw EXMLNodeAttrNameInvalid(QStringLiteral("can not assign nil to a xml attribute"));
    // The name goes first: when it is refused, the old value is still in place.
    SetName(Attribute->Name());
    fValue.Assign(Attribute->Value());
}

void TXMLAttribute::ParseAttribute(const QByteArray& Data)
{
    qsizetype i = 0;
    const qsizetype n = Data.size();
    // For id="7" the scan stops at i = 2, the name is "id", and ReadQuotedValue gets the text from
    // the equals sign on. A bare name runs to the end and leaves the value unset.
    while (i < n && Data[i] != 0 && !IsAttrBlank(Data[i]) && Data[i] != '=')
        ++i;
    SetName(Data.left(i));
    if (i >= n)
        return;
    const char* p = Data.constData() + i;
    QByteArray value;
    if (XMLLib::ReadQuotedValue(p, Data.constData() + n, value, true, false))
        fValue.SetAsString(value);
}

// ------------------------------------------------------------ TXMLAttributeList

TXMLAttributeList::TXMLAttributeList(TXMLNode* ANode)
    : fOptions(ANode ? ANode->Options() : nullptr), fNode(ANode)
{
}

TXMLAttributeList::~TXMLAttributeList()
{
    Clear();
}

void TXMLAttributeList::SetNode(TXMLNode* ANode)
{
    // Detaching only clears the back pointer: the list keeps its attributes and its options.
    if (ANode)
        ANode->AdoptAttributeList(this);
    else
        fNode = nullptr;
}

void TXMLAttributeList::SetOptions(TXMLLibConfig* AOptions)
{
    if (!AOptions)
        return;
    fOptions = AOptions;
    // The attributes hold their own options pointer and pass it on to their values, so a change
    // has to reach each of them.
    for (TXMLAttribute* a : fAttrList)
        a->SetOptions(AOptions);
}

TXMLAttribute* TXMLAttributeList::GetAttributeByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TXMLAttributesList.GetAttributeByIndex(): Index out of range");
    return fAttrList[Index];
}

TXMLAttribute* TXMLAttributeList::GetAttributeByName(const QByteArray& aIndex)
{
    if (TXMLAttribute* a = Find(aIndex))
        return a;
    // With this option a lookup changes the list: asking for a missing name adds it, with no value
    // set.
    if (fOptions && fOptions->AlwaysReturnAttributeNode) {
        TXMLAttribute* a = Add();
        a->SetName(aIndex);
        return a;
    }
    return nullptr;
}

void TXMLAttributeList::Assign(const TXMLAttributeList* AttributeList)
{
    Clear();
    if (!AttributeList || AttributeList == this)
        return;
    for (const TXMLAttribute* source : AttributeList->fAttrList) {
        TXMLAttribute* a = AppendNew();
        a->Assign(source);
    }
}

bool TXMLAttributeList::Exists(const TXMLAttribute* AAttr) const
{
    return std::find(fAttrList.begin(), fAttrList.end(), AAttr) != fAttrList.end();
}

bool TXMLAttributeList::SameName(const QByteArray& A, const QByteArray& B) const
{
    if (fOptions && fOptions->AttrNameCaseInsensitive)
        return XMLLib::SameText(A, B);
    return A == B;
}

int TXMLAttributeList::IndexOf(const QByteArray& AName) const
{
    // A linear search in list order; the first match wins.
    for (qsizetype i = 0; i < fAttrList.size(); ++i)
        if (SameName(fAttrList[i]->Name(), AName))
            return int(i);
    return -1;
}

TXMLAttribute* TXMLAttributeList::Find(const QByteArray& AName) const
{
    const int i = IndexOf(AName);
    return i >= 0 ? fAttrList[i] : nullptr;
}

void TXMLAttributeList::Delete(const QByteArray& AName)
{
    const int i = IndexOf(AName);
    if (i >= 0)
        Delete(i);
}

void TXMLAttributeList::Delete(int AIndex)
{
    // Raises for a bad index before anything has changed.
    TXMLAttribute* a = GetAttributeByIndex(AIndex);
    fAttrList.erase(fAttrList.begin() + AIndex);
    // The attribute has left the list already; without the back pointer its destructor skips a
    // search that could find nothing.
    a->fAttrList = nullptr;
    delete a;
}

TXMLAttribute* TXMLAttributeList::AppendNew()
{
    // The unique_ptr keeps the attribute until the list holds it, so it is freed if the list
    // cannot grow.
    auto a = std::make_unique<TXMLAttribute>(this);
    fAttrList.push_back(a.get());
    return a.release();
}

TXMLAttribute* TXMLAttributeList::Add()
{
    return AppendNew();
}

TXMLAttribute* TXMLAttributeList::Add(const TXMLAttribute* AXMLAttribute)
{
    TXMLAttribute* a = AppendNew();
    try {
        a->Assign(AXMLAttribute);
    } catch (const EXMLLibException&) {
        // Deleting is enough to restore the list, as the destructor extracts the attribute.
        // Exceptions of other types pass through.
        delete a;
        return nullptr;
    }
    return a;
}

TXMLAttribute* TXMLAttributeList::Add(const QByteArray& aName)
{
    TXMLAttribute* a = AppendNew();
    a->SetName(aName);
    return a;
}

void TXMLAttributeList::Clear()
{
    // The list is empty before the first attribute goes.
    const QVarLengthArray<TXMLAttribute*, 4> victims = std::move(fAttrList);
    // A moved-from array need not be empty, so it is cleared explicitly.
    fAttrList.clear();
    for (TXMLAttribute* a : victims) {
        a->fAttrList = nullptr;
        delete a;
    }
}

void TXMLAttributeList::Extract(TXMLAttribute* AAttr)
{
    // Searched from the back, since an attribute given up right after AppendNew is the last one.
    // An attribute that was never appended is not found, and nothing happens.
    const auto it = std::find(fAttrList.rbegin(), fAttrList.rend(), AAttr);
    // A reverse iterator's base() lies one element further on. With three entries and a match on
    // the last, it.base() is end(), and std::next(it).base() is index 2, the match itself.
    if (it != fAttrList.rend())
        fAttrList.erase(std::next(it).base());
}

bool TXMLAttributeList::SimpleAdd(const QByteArray& AName, const QByteArray& AValue)
{
    if (Exists(AName))
        return false;
    TXMLAttribute* a = AppendNew();
    try {
        a->SetName(AName);
        a->Value()->SetAsString(AValue);
    } catch (const EXMLLibException&) {
        delete a;
        return false;
    }
    return true;
}

void TXMLAttributeList::AsStrings(TXMLNamedList<TXMLAttribute>* AList) const
{
    if (!AList)
        return;
    // Entries are added to what AList already holds. The pointers stay owned by this list and end
    // with its attributes.
    for (TXMLAttribute* a : fAttrList)
        AList->append({a->Name(), a});
}

void TXMLAttributeList::AsValueList(TXMLNamedList<TXMLAttribute>* AList) const
{
    if (!AList)
        return;
    for (TXMLAttribute* a : fAttrList)
        AList->append({a->Name() + '=' + a->Value()->AsString(), a});
}

QByteArray TXMLAttributeList::GetAttributesAsString(const TStringAdapter* AStringAdapter) const
{
    QByteArray out;
    AppendAttributes(out, AStringAdapter);
    return out;
}

void TXMLAttributeList::AppendAttributes(QByteArray& AOut, const TStringAdapter* AStringAdapter) const
{
    // The 4 stands for the equals sign, two quotes and a separating blank: name "id" with value
    // "7" counts 2 + 1 + 4 = 7.
    qsizetype size = 0;
    for (const TXMLAttribute* a : fAttrList)
        size += a->Name().size() + a->Value()->AsString().size() + 4;
    // Exact unless entities lengthen a value; a writer appending element
    // after element keeps the growth it already has.
    if (AOut.capacity() - AOut.size() < size)
        AOut.reserve(std::max(AOut.size() + size, AOut.capacity() * 2));
    for (const TXMLAttribute* a : fAttrList) {
        if (a != fAttrList.front())
            AOut += ' ';
        AOut += a->Name();
        AOut += "=\"";
        AOut += XMLLib::EncodeText(AStringAdapter, a->Value()->AsString(), sdtAttributeValue);
        AOut += '"';
    }
}

void TXMLAttributeList::SetAttributesAsString(const QByteArray& AttributesString,
                                              const TStringAdapter* AStringAdapter)
{
    // A list without options reads with the defaults. Attributes already in the list stay, and the
    // new ones are checked against them too.
    const TXMLLibConfig& options = fOptions ? *fOptions : TXMLLibConfig::Defaults();
    const bool foldCase = options.AttrNameCaseInsensitive;
    auto key = [foldCase](const QByteArray& name) {
        return foldCase ? Text(name).toCaseFolded() : Text(name);
    };
    auto same = [foldCase](const QByteArray& A, const QByteArray& B) {
        // Pure ASCII names are compared as bytes, which spares converting both to QString; folding
        // gives the same answer for them. Any change here must keep this in step with key, or the
        // duplicate rule would shift with the number of attributes.
        if (!foldCase || (XMLLib::IsAscii(A) && XMLLib::IsAscii(B)))
            return foldCase ? A.compare(B, Qt::CaseInsensitive) == 0 : A == B;
        return Text(A).toCaseFolded() == Text(B).toCaseFolded();
    };
    // A tag with many attributes is checked against a set of the names seen,
    // not pair by pair; a few are compared in place.
    constexpr std::size_t kCompared = 16;
    QSet<QString> seen;

    // Raw bytes: the scan runs over every attribute text of a document.
    const char* const s = AttributesString.constData();
    const qsizetype n = AttributesString.size();
    qsizetype i = 0;
    // One round reads one pair. For a="12" the equals sign is at 1, the quote at 2, the value
    // starts at 3, close is at 5, and the next round starts at 6. No blank is needed between
    // pairs.
    for (;;) {
        while (i < n && IsAttrBlank(s[i]))
            ++i;
        const qsizetype nameStart = i;
        // A tab does not end the name here, so one before the equals sign is taken along; the name
        // is trimmed afterwards.
        while (i < n && s[i] != 0 && s[i] != '\n' && s[i] != '\r' && s[i] != ' ' && s[i] != '=')
            ++i;
        // The normal way out: trailing blanks are skipped and no text is left. A last name with
        // nothing after it is dropped as well.
        if (i >= n)
            return;
        const QByteArrayView name(s + nameStart, i - nameStart);
        while (i < n && IsAttrBlank(s[i]))
            ++i;
        if (i >= n || s[i] != '=')
            return;
        ++i;
        while (i < n && IsAttrBlank(s[i]))
            ++i;
        // The options decide which quotes count. On any other character reading ends, and the
        // pairs read so far stay in the list.
        if (i >= n || !options.AttributeQuoteChars.test(static_cast<unsigned char>(s[i])))
            return;
        const char quote = s[i++];
        const qsizetype valueStart = i;
        // Values are the long part of a tag: memchr finds their end.
        const auto* close = static_cast<const char*>(std::memchr(s + i, quote, std::size_t(n - i)));
        // A missing closing quote or a zero byte inside the value ends reading before an attribute
        // is made.
        if (!close || std::memchr(s + i, 0, std::size_t(close - (s + i))))
            return;
        i = close - s;
        const QByteArrayView value(s + valueStart, i - valueStart);
        ++i;

        XMLLib::CountParsedItem();
        TXMLAttribute* a = AppendNew();
        const QByteArray trimmed = XMLLib::SharedName(XMLLib::TrimBlanks(name));
        // SetName is called just for its exception. A usable name is stored directly further down,
        // which avoids SetName's search through the whole list for every attribute.
        if (!a->IsValidAttrName(trimmed) || trimmed.isEmpty())
            a->SetName(trimmed); // raises with the reader's line
        bool exists = false;
        // The count includes the new attribute, so at most 15 others are compared.
        if (std::size_t(fAttrList.size()) <= kCompared) {
            for (const TXMLAttribute* other : fAttrList)
                exists = exists || (other != a && same(other->fName, trimmed));
        } else {
            // Filled once, when the list first exceeds 16: the 17th attribute enters the 16 names
            // before it, then its own. Later ones add only themselves.
            if (seen.isEmpty())
                for (const TXMLAttribute* other : fAttrList)
                    if (other != a)
                        seen.insert(key(other->fName));
            const QString k = key(trimmed);
            exists = seen.contains(k);
            seen.insert(k);
        }
        if (exists)
            throw EXMLNodeAttrNameExists(XMLLib::WithLine(
                QStringLiteral("TXMLAttribute.SetName(): Attribute with the name (\"%1\") already exist!")
                    .arg(Text(trimmed))));
        a->fName = trimmed;
        // Short values repeat too ("string", "1"): they share their bytes as names do.
        const QByteArray raw = value.size() <= 16 ? XMLLib::SharedName(value) : value.toByteArray();
        a->Value()->SetAsString(XMLLib::DecodeText(AStringAdapter, raw, sdtAttributeValue));
    }
}

void TXMLAttributeList::PrepareForWrite()
{
    // Runs backwards, because Delete(i) moves the later attributes down. The index in the error
    // text is therefore still the original position, counted from 0.
    for (int i = Count() - 1; i >= 0; --i) {
        TXMLAttribute* a = fAttrList[i];
        // Tested before the name, so with this option an unnamed attribute with a null value is
        // removed and does not raise.
        if (fOptions && fOptions->RemoveEmptyBranches && a->Value()->IsNull()) {
            Delete(i);
            continue;
        }
        if (XMLLib::TrimBlanks(a->Name()).isEmpty())
            throw EXMLNodeAttrNameInvalid(
                QStringLiteral("Attribute name can not be empty! (node %1, attribute number %2)")
                    .arg(fNode ? Text(fNode->Name()) : QStringLiteral("<unkown>"))
                    .arg(i));
    }
}

QByteArray TXMLAttributeList::GetAsString(const QByteArray& aAttibuteName) const
{
    const TXMLAttribute* a = Find(aAttibuteName);
    // A missing attribute and one with an empty value look the same to the caller; Exists tells
    // them apart.
    return a ? a->Value()->AsString() : QByteArray();
}

void TXMLAttributeList::SetAsString(const QByteArray& aAttibuteName, const QByteArray& aValue,
                                    bool AddIfNotExist)
{
    TXMLAttribute* a = Find(aAttibuteName);
    // Without AddIfNotExist a missing attribute is left missing and the value is dropped without
    // notice.
    if (!a && AddIfNotExist)
        a = Add(aAttibuteName);
    if (a)
        a->Value()->SetAsString(aValue);
}

std::int32_t TXMLAttributeList::GetAsInteger(const QByteArray& aAttibuteName) const
{
    const TXMLAttribute* a = Find(aAttibuteName);
    // A missing attribute reads as 0, like one that holds 0.
    return a ? a->Value()->AsInteger() : 0;
}

void TXMLAttributeList::SetAsInteger(const QByteArray& aAttibuteName, std::int32_t aValue, bool AddIfNotExist)
{
    TXMLAttribute* a = Find(aAttibuteName);
    if (!a && AddIfNotExist)
        a = Add(aAttibuteName);
    if (a)
        a->Value()->SetAsInteger(aValue);
}

double TXMLAttributeList::GetAsDateTime(const QByteArray& aAttibuteName) const
{
    const TXMLAttribute* a = Find(aAttibuteName);
    return a ? a->Value()->AsDateTime() : 0.0;
}

void TXMLAttributeList::SetAsDateTime(const QByteArray& aAttibuteName, double aValue, bool AddIfNotExist)
{
    TXMLAttribute* a = Find(aAttibuteName);
    if (!a && AddIfNotExist)
        a = Add(aAttibuteName);
    if (a)
        a->Value()->SetAsDateTime(aValue);
}
