/*
 * Turns the markup around a root element into objects and back into text. The reader hands each
 * instruction to AddFromText, which sorts it by its leading name into header, style sheet or
 * unknown instruction, while a document type is parsed straight from the input through a shared
 * read position. Values are decoded as they are read and encoded again by the GetText methods, so
 * the objects hold plain text between the two. The string adapter for this is borrowed and must be
 * set before parsing. Parsing stores results as it goes and reports bad input by exception, so
 * values read before an error can remain.
 */
#include "persistence/XMLLibProlog.h"

#include "core/StrAdapter.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibErrors.h"
#include "persistence/XMLLibText.h"

#include <stdexcept>

using XMLLib::StartsWithNoCase;
using XMLLib::Text;

namespace {

// NUL is not a blank here, which is why the scans below that must stop at NUL test for it
// separately.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void SkipBlanks(const char*& p, const char* end)
{
    while (p < end && IsBlank(*p))
        ++p;
}

// The identifier at p for messages: up to NUL, a blank or "=".
QByteArray Identifier(const char* p, const char* end)
{
    const char* start = p;
    while (p < end && *p != 0 && !IsBlank(*p) && *p != '=')
        ++p;
    return QByteArray(start, p - start);
}

// Blanks, "=", then the text between the next two double quotes; empty when
// either is missing (without a double quote the rest of the text is passed).
QByteArray ReadStyleSheetValue(const char*& p, const char* end)
{
    SkipBlanks(p, end);
    if (p >= end || *p != '=')
        return {};
    ++p;
    while (p < end && *p != '"')
        ++p;
    if (p >= end)
        return {};
    const char* start = ++p;
    while (p < end && *p != '"')
        ++p;
    // Without a closing quote the value runs to the end of the text, and the test below keeps p
    // from stepping past that end.
    QByteArray value(start, p - start);
    if (p < end)
        ++p;
    return value;
}

// Called before any element access, because vector indexing and iterator arithmetic outside the
// range are undefined. With an empty list every index is refused.
void CheckIndex(int AIndex, int ACount, const char* AWhere)
{
    if (AIndex < 0 || AIndex >= ACount)
        throw std::out_of_range(std::string(AWhere) + ": Index out of range");
}

// A header value is written as it is, between double quotes and before the
// encoding is known: only printable ASCII without quotes and markup reads
// back as the same value.
const QByteArray& PlainHeaderValue(const QByteArray& AValue, const char* AWhat)
{
    // Bytes above 127 are refused whether char is signed or not: they are either negative, so
    // below 32, or above 126. An empty value passes.
    for (const char c : AValue)
        if (c < 32 || c > 126 || c == '"' || c == '\'' || c == '&' || c == '<' || c == '>')
            throw EXMLInvalidProcessingInstructions(QStringLiteral("xml header: invalid %1 value \"%2\"")
                                                        .arg(QLatin1String(AWhat), Text(AValue)));
    // This is the caller's own object, which may be a temporary. Callers have to copy it within
    // the same statement, as ParseHeader does; a reference kept longer would dangle.
    return AValue;
}

} // namespace

// --------------------------------------------------------------- TXMLStyleSheet

void TXMLStyleSheet::ParseText(const QByteArray& AText)
{
    const char* p = AText.constData();
    const char* end = p + AText.size();
    // The leading name is optional, so the text may also begin at the first pseudo-attribute; 14
    // is the length of "xml-stylesheet".
    if (StartsWithNoCase(p, end, "xml-stylesheet"))
        p += 14;
    struct Field
    {
        const char* name;
        QByteArray* target;
    };
    // Names are matched as prefixes without regard to case, in any order. A repeated name
    // overwrites the earlier value, and a field the text does not mention keeps what it had.
    const Field fields[] = {{"href", &fHref},
                            {"type", &fDataType},
                            {"title", &fTitle},
                            {"media", &fMedia},
                            {"charset", &fCharset}};
    // Each round either moves p past a known name or throws, so the loop ends. For "hrefx=..." the
    // first round takes "href" with an empty value, and the next one stops at the unknown "x".
    for (;;) {
        SkipBlanks(p, end);
        if (p >= end)
            break;
        bool known = false;
        for (const Field& f : fields) {
            if (StartsWithNoCase(p, end, f.name)) {
                p += qstrlen(f.name);
                *f.target = XMLLib::DecodeText(fStringAdapter, ReadStyleSheetValue(p, end), sdtPIValues);
                known = true;
                break;
            }
        }
        if (!known && StartsWithNoCase(p, end, "alternate")) {
            p += 9;
            // Anything but "yes" in any case, a missing value included, means false.
            fAlternate = ReadStyleSheetValue(p, end).toLower() == "yes";
            known = true;
        }
        if (!known)
            throw EXMLInvalidProcessingInstructions(
                QStringLiteral("xml stylesheet: unknown identifier \"%1\"").arg(Text(Identifier(p, end))));
    }
    // Checked after the loop because the order of the pseudo-attributes is free. A value given as
    // "" counts as missing.
    if (fHref.isEmpty() || fDataType.isEmpty())
        throw EXMLInvalidProcessingInstructions(
            QStringLiteral("xml stylesheet: missing required href and/or type tag"));
}

// Required values are written even when empty, optional ones just when they hold text. With href
// "a.css" and type "text/css" alone the result is <?xml-stylesheet href="a.css" type="text/css"
// ?>.
QByteArray TXMLStyleSheet::GetText() const
{
    auto encode = [this](const QByteArray& v) { return XMLLib::EncodeText(fStringAdapter, v, sdtPIValues); };
    QByteArray out = "<?xml-stylesheet href=\"" + encode(fHref) + "\" type=\"" + encode(fDataType) + "\" ";
    if (!fTitle.isEmpty())
        out += "title=\"" + encode(fTitle) + "\" ";
    if (!fMedia.isEmpty())
        out += "media=\"" + encode(fMedia) + "\" ";
    if (!fCharset.isEmpty())
        out += "charset=\"" + encode(fCharset) + "\" ";
    // A single sheet that is no alternate leaves the tag out. Once its list holds two or more,
    // each sheet states yes or no, so adding a second sheet changes the text of the first.
    if (fAlternate || (fList && fList->Count() > 1))
        out += QByteArray("alternate=\"") + (fAlternate ? "yes" : "no") + "\" ";
    out += "?>";
    return out;
}

// ----------------------------------------------------------- TXMLStyleSheetList

int TXMLStyleSheetList::Add(std::unique_ptr<TXMLStyleSheet> AStyleSheet)
{
    if (!AStyleSheet)
        return -1;
    // The back pointer lets GetText ask how many sheets there are, and taking over the list's
    // adapter makes the sheet encode like its neighbours.
    AStyleSheet->fList = this;
    AStyleSheet->fStringAdapter = fStringAdapter;
    fList.push_back(std::move(AStyleSheet));
    return Count() - 1;
}

// Compares addresses and destroys the sheet it finds, so the caller's pointer is dead afterwards.
// A sheet from elsewhere, or null, changes nothing. The return right after the erase matters,
// since the index no longer fits the shifted elements.
void TXMLStyleSheetList::Remove(TXMLStyleSheet* AStyleSheet)
{
    for (std::size_t i = 0; i < fList.size(); ++i) {
        if (fList[i].get() == AStyleSheet) {
            fList.erase(fList.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void TXMLStyleSheetList::Delete(int AIndex)
{
    CheckIndex(AIndex, Count(), "TXMLStyleSheetList.Delete()");
    fList.erase(fList.begin() + AIndex);
}

TXMLStyleSheet* TXMLStyleSheetList::GetItem(int AIndex) const
{
    CheckIndex(AIndex, Count(), "TXMLStyleSheetList.GetItem()");
    return fList[std::size_t(AIndex)].get();
}

// The index is checked even when the new sheet is null; null then leaves the old sheet in place.
// Otherwise the old one is destroyed, along with the validity of pointers GetItem gave out for it.
void TXMLStyleSheetList::SetItem(int AIndex, std::unique_ptr<TXMLStyleSheet> AStyleSheet)
{
    CheckIndex(AIndex, Count(), "TXMLStyleSheetList.SetItem()");
    if (!AStyleSheet)
        return;
    AStyleSheet->fList = this;
    AStyleSheet->fStringAdapter = fStringAdapter;
    fList[std::size_t(AIndex)] = std::move(AStyleSheet);
}

// Sheets hold their own copy of the pointer, so a change has to be passed on to those already
// listed; Add covers later ones. The adapter is not owned and must outlive its use here.
void TXMLStyleSheetList::SetStringAdapter(const TStringAdapter* AStringAdapter)
{
    fStringAdapter = AStringAdapter;
    for (const auto& sheet : fList)
        sheet->fStringAdapter = AStringAdapter;
}

TXMLStyleSheet* TXMLStyleSheetList::AddFromText(const QByteArray& AText)
{
    auto sheet = std::make_unique<TXMLStyleSheet>();
    sheet->fList = this;
    // Set before parsing, because ParseText decodes with it. The sheet joins the list after
    // parsing, so an exception destroys it and leaves the list as it was.
    sheet->fStringAdapter = fStringAdapter;
    sheet->ParseText(AText);
    TXMLStyleSheet* result = sheet.get();
    Add(std::move(sheet));
    return result;
}

// ---------------------------------------------------------------- TXMLUnknownPI

TXMLUnknownPI::TXMLUnknownPI(const QByteArray& ARawData, bool APrefix, const TStringAdapter* AStringAdapter)
    : fPosition(APrefix ? uppPrefix : uppSuffix), fValues(std::make_unique<TXMLAttributeList>(nullptr))
{
    // The body runs after fValues has been created, which ParseRawData relies on when it clears
    // the list. Empty data gives an empty identifier and an empty value list.
    ParseRawData(ARawData, AStringAdapter);
}

// Each object keeps its own attribute list, so the source's values go through the list's Assign
// instead of sharing the pointer. Null and self are ignored.
void TXMLUnknownPI::Assign(const TXMLUnknownPI* AUnknownPI)
{
    if (!AUnknownPI || AUnknownPI == this)
        return;
    fIdentifier = AUnknownPI->fIdentifier;
    fPosition = AUnknownPI->fPosition;
    fValueType = AUnknownPI->fValueType;
    fValues->Assign(AUnknownPI->fValues.get());
    fRawValue = AUnknownPI->fRawValue;
}

// Reads the text after the identifier in two ways: whole as the raw value, and as name/value
// pairs. For app a="1" b="2" the identifier is "app", the raw value a="1" b="2", and the list
// holds two entries.
void TXMLUnknownPI::ParseRawData(const QByteArray& AText, const TStringAdapter* AStringAdapter)
{
    fValueType = uvtValueList;
    fValues->Clear();
    const char* p = AText.constData();
    const char* end = p + AText.size();
    while (p < end && *p == ' ')
        ++p;
    const char* start = p;
    while (p < end && *p != ' ' && *p != 0)
        ++p;
    // Decoded as the writer encodes it, so that a name holding "&" or "<"
    // does not gain a level of entities with every save.
    fIdentifier = XMLLib::DecodeText(AStringAdapter, QByteArray(start, p - start), sdtPIValues);
    while (p < end && *p == ' ')
        ++p;
    // Taken before the loop moves p. It is kept even when the pairs parse, so both forms are
    // available and fValueType says which one GetText writes.
    fRawValue = XMLLib::DecodeText(AStringAdapter, QByteArray(p, end - p), sdtPIValues);
    for (;;) {
        SkipBlanks(p, end);
        if (p >= end)
            break;
        start = p;
        while (p < end && *p != 0 && !IsBlank(*p) && *p != '=')
            ++p;
        const QByteArray name = XMLLib::DecodeText(AStringAdapter, QByteArray(start, p - start), sdtPIValues);
        QByteArray value;
        if (!XMLLib::ReadQuotedValue(p, end, value, true, true)) {
            fValueType = uvtRawValue;
            // One piece that is no pair makes the whole text raw. Pairs already collected are
            // dropped, so the list is not left half filled.
            fValues->Clear();
            break;
        }
        fValues->SimpleAdd(name, XMLLib::DecodeText(AStringAdapter, value, sdtPIValues));
    }
}

QByteArray TXMLUnknownPI::GetText(const TStringAdapter* AStringAdapter) const
{
    auto encode = [AStringAdapter](const QByteArray& v) {
        return XMLLib::EncodeText(AStringAdapter, v, sdtPIValues);
    };
    if (fValueType == uvtRawValue) {
        // A copy, since the method is const. Leading spaces go because one is written after the
        // identifier: "  x" comes out with a single space before it.
        QByteArray raw = fRawValue;
        while (raw.startsWith(' '))
            raw.remove(0, 1);
        return "<?" + encode(fIdentifier) + ' ' + encode(raw) + "?>";
    }
    QByteArray out = "<?" + encode(fIdentifier);
    // Values are written in single quotes whatever quotes they were read with, so a="1" becomes
    // a='1'.
    for (const TXMLAttribute* a : *fValues)
        out += ' ' + encode(a->Name()) + "='" + encode(a->Value()->AsString()) + '\'';
    out += "?>";
    return out;
}

// ------------------------------------------------------------ TXMLUnknownPIList

int TXMLUnknownPIList::Add(std::unique_ptr<TXMLUnknownPI> AUnknownPI)
{
    // Null is refused here and ignored in SetItem, so code walking the list need not test its
    // entries.
    if (!AUnknownPI)
        return -1;
    fList.push_back(std::move(AUnknownPI));
    return Count() - 1;
}

TXMLUnknownPI* TXMLUnknownPIList::GetItem(int AIndex) const
{
    CheckIndex(AIndex, Count(), "TXMLUnknownPIList.GetItem()");
    return fList[std::size_t(AIndex)].get();
}

void TXMLUnknownPIList::SetItem(int AIndex, std::unique_ptr<TXMLUnknownPI> AUnknownPI)
{
    CheckIndex(AIndex, Count(), "TXMLUnknownPIList.SetItem()");
    if (AUnknownPI)
        fList[std::size_t(AIndex)] = std::move(AUnknownPI);
}

void TXMLUnknownPIList::Delete(int AIndex)
{
    CheckIndex(AIndex, Count(), "TXMLUnknownPIList.Delete()");
    fList.erase(fList.begin() + AIndex);
}

void TXMLUnknownPIList::Assign(const TXMLUnknownPIList* AUnknownPIList)
{
    // Must come before Clear, which would otherwise empty the source too. A null source just
    // empties the list.
    if (AUnknownPIList == this)
        return;
    Clear();
    if (!AUnknownPIList)
        return;
    for (const auto& source : AUnknownPIList->fList) {
        auto copy = std::make_unique<TXMLUnknownPI>();
        copy->Assign(source.get());
        fList.push_back(std::move(copy));
    }
}

// -------------------------------------------------- TXMLDocumentTypeDescription

void TXMLDocumentTypeDescription::Clear()
{
    // Needed before a new Parse, which sets just the fields of the form it finds and would leave
    // the rest from an earlier document.
    fLocation = delNoDTD;
    fRootNodeName.clear();
    fContent.clear();
    fURI.clear();
    fPublicLiteral.clear();
}

void TXMLDocumentTypeDescription::Parse(const TXMLNode* ANode, const char*& APos, const char* AEnd)
{
    const TStringAdapter* adapter = ANode ? ANode->StringAdapter() : nullptr;
    const char* p = APos;
    // Wherever reading stops, the reader goes on from there.
    struct Commit
    {
        const char*& target;
        const char*& p;
        // Runs on every return and on exceptions. The object has to be declared after p, because
        // locals are destroyed in reverse order and this still reads p.
        ~Commit() { target = p; }
    } commit{APos, p};

    // The caller has already matched these nine characters; they are not checked again.
    p += 9; // "<!DOCTYPE"
    SkipBlanks(p, AEnd);
    const char* start = p;
    while (p < AEnd && *p != 0 && !IsBlank(*p))
        ++p;
    // A name that runs into the tag's end stops before the ">".
    const char* nameEnd = p;
    // For "a[<!ELEMENT" the scan above runs on to the next blank; cutting at "[" gives the name
    // "a" and puts p back on the bracket, so that the subset is still found below.
    for (const char* q = start; q < p; ++q) {
        if (*q == '>' || *q == '[') {
            nameEnd = q;
            break;
        }
    }
    fRootNodeName = QByteArray(start, nameEnd - start);
    p = nameEnd;
    if (p >= AEnd || *p == 0)
        return;
    SkipBlanks(p, AEnd);
    if (p < AEnd && *p == '[') {
        fLocation = delInternal;
        const char* open = p;
        // Counts nested brackets so that a conditional section does not end the subset early. In [
        // <![INCLUDE[ x ]]> ] the depth goes 1, 2, 3, 2, 1 and reaches 0 at the last bracket.
        int depth = 1;
        ++p;
        while (p < AEnd && *p != 0 && depth > 0) {
            if (*p == '[')
                ++depth;
            else if (*p == ']')
                --depth;
            ++p;
        }
        // A NUL ends reading quietly, with fContent unchanged; running out of input is treated as
        // an error instead.
        if (p < AEnd && *p == 0 && depth > 0)
            return;
        // Kept, it would be written before the root and take the root along
        // when read again.
        if (depth > 0)
            throw EXMLInvalidDTD(QStringLiteral("DOCTYPE: internal subset not closed"));
        // The loop stops one past the closing bracket. For "[ab]" open is at 0 and p at 4, so
        // close is 3 and the length 3 - 0 - 1 = 2.
        const char* close = p - 1;
        fContent = XMLLib::TrimBlanks(QByteArray(open + 1, close - open - 1));
    } else if (StartsWithNoCase(p, AEnd, "PUBLIC")) {
        fLocation = delPublic;
        p += 6;
        QByteArray literal;
        // Both literals are required in this form, the public id first; each call moves p on to
        // where the next one starts.
        if (!XMLLib::ReadQuotedValue(p, AEnd, literal, false, true))
            throw EXMLInvalidDTD(QStringLiteral("DOCTYPE: invalid public id literal"));
        fPublicLiteral = XMLLib::DecodeText(adapter, literal, sdtDTD);
        if (!XMLLib::ReadQuotedValue(p, AEnd, literal, false, true))
            throw EXMLInvalidDTD(QStringLiteral("DOCTYPE: invalid uri literal"));
        fURI = XMLLib::DecodeText(adapter, literal, sdtDTD);
    } else if (StartsWithNoCase(p, AEnd, "SYSTEM")) {
        fLocation = delSystem;
        p += 6;
        QByteArray literal;
        if (!XMLLib::ReadQuotedValue(p, AEnd, literal, false, true))
            throw EXMLInvalidDTD(QStringLiteral("DOCTYPE: invalid uri literal"));
        fURI = XMLLib::DecodeText(adapter, literal, sdtDTD);
    }
    // Stops on the ">" itself, which the reader then passes as text while looking for the next
    // "<". A declaration with just a name also ends here with the location unchanged, so after
    // Clear it is not written back.
    while (p < AEnd && *p != '>')
        ++p;
}

// The name comes from the caller, not from fRootNodeName, so the declaration still matches a root
// that has been renamed.
QByteArray TXMLDocumentTypeDescription::GetText(const QByteArray& ARootName,
                                                const TStringAdapter* AStringAdapter,
                                                const QByteArray& ALineEnd) const
{
    switch (fLocation) {
    case delNoDTD:
        break;
    case delInternal:
        // The subset is written without encoding, as Parse stores it without decoding. Parse also
        // trims it, so the line ends added here do not pile up with each save. Content "a\r\nb"
        // with line end "\n" puts a and b on lines of their own between the brackets.
        return "<!DOCTYPE " + ARootName + " [" + ALineEnd +
               XMLLib::ReplaceNoCase(fContent, "\r\n", ALineEnd) + ALineEnd + "]>";
    case delSystem:
        return "<!DOCTYPE " + ARootName + " SYSTEM \"" + XMLLib::EncodeText(AStringAdapter, fURI, sdtDTD) +
               "\">";
    case delPublic:
        return "<!DOCTYPE " + ARootName + " PUBLIC \"" +
               XMLLib::EncodeText(AStringAdapter, fPublicLiteral, sdtDTD) + "\" \"" +
               XMLLib::EncodeText(AStringAdapter, fURI, sdtDTD) + "\">";
    }
    return {};
}

// ----------------------------------------------------- TXMLProcessingInstructions

TXMLProcessingInstructions::TXMLProcessingInstructions(TXMLLib* ALibrary) : fLibrary(ALibrary) {}

TXMLProcessingInstructions::~TXMLProcessingInstructions() = default;

// Not stored here: ParseHeader passes the encoding on to the document, and this asks for it back,
// so the written header follows later changes to the document.
QByteArray TXMLProcessingInstructions::Encoding() const
{
    return fLibrary ? XMLLib::ByteText(fLibrary->EncodingID()) : QByteArray("UTF-8");
}

// The encoding belongs to the document and is not reset here.
void TXMLProcessingInstructions::Clear()
{
    fStandAlone = pisNotDefined;
    fStyleSheets.Clear();
    fVersion = QByteArrayLiteral("1.0");
    fUnknownPIList.Clear();
}

// Just the style sheets keep an adapter; unknown instructions receive one with each call.
void TXMLProcessingInstructions::SetStringAdapter(const TStringAdapter* AStringAdapter)
{
    fStyleSheets.SetStringAdapter(AStringAdapter);
}

void TXMLProcessingInstructions::AddFromText(const TXMLNode* ANode, const QByteArray& AText, bool APrefix)
{
    qsizetype from = 0;
    // The cast keeps bytes above 127 from being taken as negative and skipped along with blanks
    // and control bytes.
    while (from < AText.size() && static_cast<unsigned char>(AText[from]) <= 32)
        ++from;
    const QByteArray text = AText.mid(from);
    if (text.isEmpty())
        return;
    const char* p = text.constData();
    const char* end = p + text.size();
    // The space is part of the match; without it "xml-stylesheet" would be taken for the header.
    if (StartsWithNoCase(p, end, "xml ")) {
        ParseHeader(text);
        return;
    }
    if (StartsWithNoCase(p, end, "xml-stylesheet ")) {
        // A new sheet takes its adapter from the list, so the list has to be up to date first.
        // This also switches the sheets already there.
        fStyleSheets.SetStringAdapter(ANode ? ANode->StringAdapter() : nullptr);
        fStyleSheets.AddFromText(text);
        return;
    }
    const TXMLLibConfig* options = ANode ? ANode->Options() : nullptr;
    // Without a node or its options, unknown instructions are refused.
    if (!options || !options->AllowUnknownProcessingInstructions) {
        const char* q = p;
        while (q < end && *q != ' ' && *q != '=')
            ++q;
        throw EXMLInvalidProcessingInstructions(
            QStringLiteral("unknown processing instruction \"%1\"").arg(Text(QByteArray(p, q - p))));
    }
    // Built first because the check below needs the decoded identifier. A bare "xml" with no space
    // after it gets this far and is refused; the object is then destroyed and the list stays
    // unchanged.
    auto pi = std::make_unique<TXMLUnknownPI>(text, APrefix, ANode ? ANode->StringAdapter() : nullptr);
    // Written back, "<?xml ..." or "<?xml-stylesheet ..." would read as the
    // header or a style sheet.
    if (XMLLib::SameText(pi->Identifier(), "xml") || XMLLib::SameText(pi->Identifier(), "xml-stylesheet"))
        throw EXMLInvalidProcessingInstructions(
            QStringLiteral("processing instruction \"%1\" is neither a header nor a style sheet")
                .arg(Text(pi->Identifier())));
    fUnknownPIList.Add(std::move(pi));
}

void TXMLProcessingInstructions::ParseHeader(const QByteArray& AText)
{
    const char* p = AText.constData();
    const char* end = p + AText.size();
    if (StartsWithNoCase(p, end, "xml"))
        p += 3;
    // The header is read while the root is still being parsed, so the root must be set on the
    // document beforehand. Without one the adapter is null.
    const TStringAdapter* adapter =
        fLibrary && fLibrary->Root() ? fLibrary->Root()->StringAdapter() : nullptr;
    // The pseudo-attributes may come in any order, and the last of a repeated one wins. Each is
    // applied at once, so an error further on does not undo it.
    for (;;) {
        SkipBlanks(p, end);
        if (p >= end)
            break;
        QByteArray value;
        if (StartsWithNoCase(p, end, "version")) {
            p += 7;
            if (!XMLLib::ReadQuotedValue(p, end, value, true, true))
                throw EXMLInvalidProcessingInstructions(QStringLiteral("xml header: invalid version tag"));
            fVersion = PlainHeaderValue(XMLLib::DecodeText(adapter, value, sdtPIValues), "version");
        } else if (StartsWithNoCase(p, end, "encoding")) {
            p += 8;
            if (!XMLLib::ReadQuotedValue(p, end, value, true, true))
                throw EXMLInvalidProcessingInstructions(QStringLiteral("xml header: invalid encoding tag"));
            const QByteArray encoding =
                PlainHeaderValue(XMLLib::DecodeText(adapter, value, sdtPIValues), "encoding");
            // Without a document the encoding is checked and then dropped.
            if (fLibrary)
                fLibrary->SetEncodingID(Text(encoding));
        } else if (StartsWithNoCase(p, end, "standalone")) {
            p += 10;
            if (!XMLLib::ReadQuotedValue(p, end, value, true, true))
                throw EXMLInvalidProcessingInstructions(QStringLiteral("xml header: invalid standalone tag"));
            // Compared without regard to case and kept as an enum value, so the text itself is not
            // written back and needs no check for plain characters.
            if (XMLLib::SameText(value, "yes"))
                fStandAlone = pisYes;
            else if (XMLLib::SameText(value, "no"))
                fStandAlone = pisNo;
            else
                throw EXMLInvalidProcessingInstructions(
                    QStringLiteral("xml header: invalid standalone tag value \"%1\"").arg(Text(value)));
        } else {
            const char* q = p;
            while (q < end && *q != 0 && !IsBlank(*q) && *q != '=')
                ++q;
            throw EXMLInvalidProcessingInstructions(
                QStringLiteral("xml header: unknown identifier \"%1\"").arg(Text(QByteArray(p, q - p))));
        }
    }
}

// The version goes out unencoded, since ParseHeader admits just plain characters. The default
// reads <?xml version="1.0" encoding="UTF-8" ?> when the encoding is UTF-8.
QByteArray TXMLProcessingInstructions::GetHeaderText() const
{
    const QByteArray encoding = Encoding();
    QByteArray out;
    // 48 is the fixed text at its longest: 15 + 2 around the version, 10 + 2 around the encoding,
    // 17 for standalone="yes" with its space, and 2 for the end.
    out.reserve(48 + fVersion.size() + encoding.size());
    out += "<?xml version=\"";
    out += fVersion;
    out += "\" ";
    if (!encoding.isEmpty()) {
        out += "encoding=\"";
        out += encoding;
        out += "\" ";
    }
    // When standalone is not defined neither branch applies and the tag is left out, so a header
    // read without it is written without it.
    if (fStandAlone == pisYes)
        out += "standalone=\"yes\" ";
    else if (fStandAlone == pisNo)
        out += "standalone=\"no\" ";
    out += "?>";
    return out;
}
