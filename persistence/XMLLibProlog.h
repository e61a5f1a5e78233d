#pragma once
// What stands around a document's root element: the XML header, style-sheet
// instructions, other processing instructions and the document type
// declaration. The document owns one processing-instruction object and one
// document type object; the reader fills them and the writer writes them.
#include "persistence/XMLLibAttributes.h"

#include <QByteArray>
#include <memory>
#include <vector>

class TStringAdapter;
class TXMLLib;
class TXMLNode;
class TXMLStyleSheetList;

class TXMLStyleSheet
{
public:
    TXMLStyleSheet() = default;
    virtual ~TXMLStyleSheet() = default;
    TXMLStyleSheet(const TXMLStyleSheet&) = delete;
    TXMLStyleSheet& operator=(const TXMLStyleSheet&) = delete;

    const QByteArray& HREF() const { return fHref; }
    void SetHREF(const QByteArray& AValue) { fHref = AValue; }
    const QByteArray& DataType() const { return fDataType; }
    void SetDataType(const QByteArray& AValue) { fDataType = AValue; }
    const QByteArray& Title() const { return fTitle; }
    void SetTitle(const QByteArray& AValue) { fTitle = AValue; }
    const QByteArray& Media() const { return fMedia; }
    void SetMedia(const QByteArray& AValue) { fMedia = AValue; }
    const QByteArray& Charset() const { return fCharset; }
    void SetCharset(const QByteArray& AValue) { fCharset = AValue; }
    bool Alternate() const { return fAlternate; }
    void SetAlternate(bool AValue) { fAlternate = AValue; }
    TXMLStyleSheetList* List() const { return fList; }

    // The instruction text from "xml-stylesheet" on (document bytes). Raises
    // EXMLInvalidProcessingInstructions for an unknown pseudo-attribute or a
    // missing href or type.
    void ParseText(const QByteArray& AText);
    QByteArray GetText() const;

private:
    friend class TXMLStyleSheetList;

    TXMLStyleSheetList* fList = nullptr;
    const TStringAdapter* fStringAdapter = nullptr; // borrowed from the list
    QByteArray fHref;
    QByteArray fDataType;
    QByteArray fTitle;
    QByteArray fMedia;
    QByteArray fCharset;
    bool fAlternate = false;
};

class TXMLStyleSheetList
{
public:
    TXMLStyleSheetList() = default;
    virtual ~TXMLStyleSheetList() = default;
    TXMLStyleSheetList(const TXMLStyleSheetList&) = delete;
    TXMLStyleSheetList& operator=(const TXMLStyleSheetList&) = delete;

    int Count() const { return int(fList.size()); }
    int Add(std::unique_ptr<TXMLStyleSheet> AStyleSheet);
    void Remove(TXMLStyleSheet* AStyleSheet);
    // Raises std::out_of_range outside 0..Count-1.
    void Delete(int AIndex);
    void Clear() { fList.clear(); }
    TXMLStyleSheet* GetItem(int AIndex) const;
    void SetItem(int AIndex, std::unique_ptr<TXMLStyleSheet> AStyleSheet);
    const TStringAdapter* StringAdapter() const { return fStringAdapter; }
    void SetStringAdapter(const TStringAdapter* AStringAdapter);
    // A sheet read from instruction text, appended; a parse error adds nothing.
    TXMLStyleSheet* AddFromText(const QByteArray& AText);

private:
    std::vector<std::unique_ptr<TXMLStyleSheet>> fList;
    const TStringAdapter* fStringAdapter = nullptr; // borrowed from the root
};

class TXMLUnknownPI
{
public:
    // ARawData is the instruction text after "<?" (document bytes); pseudo-
    // attribute values and the raw value are decoded with AStringAdapter.
    explicit TXMLUnknownPI(const QByteArray& ARawData = QByteArray(), bool APrefix = true,
                           const TStringAdapter* AStringAdapter = nullptr);
    virtual ~TXMLUnknownPI() = default;
    TXMLUnknownPI(const TXMLUnknownPI&) = delete;
    TXMLUnknownPI& operator=(const TXMLUnknownPI&) = delete;

    const QByteArray& Identifier() const { return fIdentifier; }
    void SetIdentifier(const QByteArray& AValue) { fIdentifier = AValue; }
    TXMLUnknownPIPosition Position() const { return fPosition; }
    void SetPosition(TXMLUnknownPIPosition AValue) { fPosition = AValue; }
    TXMLUnknownPIValueType ValueType() const { return fValueType; }
    void SetValueType(TXMLUnknownPIValueType AValue) { fValueType = AValue; }
    TXMLAttributeList* Values() const { return fValues.get(); }
    const QByteArray& RawValue() const { return fRawValue; }
    void SetRawValue(const QByteArray& AValue) { fRawValue = AValue; }

    void Assign(const TXMLUnknownPI* AUnknownPI);
    void ParseRawData(const QByteArray& AText, const TStringAdapter* AStringAdapter);
    QByteArray GetText(const TStringAdapter* AStringAdapter) const;

private:
    QByteArray fIdentifier;
    TXMLUnknownPIPosition fPosition = uppPrefix;
    TXMLUnknownPIValueType fValueType = uvtValueList;
    std::unique_ptr<TXMLAttributeList> fValues;
    QByteArray fRawValue;
};

class TXMLUnknownPIList
{
public:
    TXMLUnknownPIList() = default;
    virtual ~TXMLUnknownPIList() = default;
    TXMLUnknownPIList(const TXMLUnknownPIList&) = delete;
    TXMLUnknownPIList& operator=(const TXMLUnknownPIList&) = delete;

    int Count() const { return int(fList.size()); }
    int Add(std::unique_ptr<TXMLUnknownPI> AUnknownPI);
    // Raises std::out_of_range outside 0..Count-1.
    TXMLUnknownPI* GetItem(int AIndex) const;
    void SetItem(int AIndex, std::unique_ptr<TXMLUnknownPI> AUnknownPI);
    void Delete(int AIndex);
    void Clear() { fList.clear(); }
    void Assign(const TXMLUnknownPIList* AUnknownPIList);
    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

private:
    std::vector<std::unique_ptr<TXMLUnknownPI>> fList;
};

class TXMLDocumentTypeDescription
{
public:
    explicit TXMLDocumentTypeDescription(TXMLLib* ALibrary) : fLibrary(ALibrary) {}
    virtual ~TXMLDocumentTypeDescription() = default;
    TXMLDocumentTypeDescription(const TXMLDocumentTypeDescription&) = delete;
    TXMLDocumentTypeDescription& operator=(const TXMLDocumentTypeDescription&) = delete;

    TXMLLib* Library() const { return fLibrary; }

    const QByteArray& RootNodeName() const { return fRootNodeName; }
    const QByteArray& Content() const { return fContent; }
    void SetContent(const QByteArray& AValue) { fContent = AValue; }
    const QByteArray& URI() const { return fURI; }
    void SetURI(const QByteArray& AValue) { fURI = AValue; }
    const QByteArray& PublicLiteral() const { return fPublicLiteral; }
    void SetPublicLiteral(const QByteArray& AValue) { fPublicLiteral = AValue; }
    TXMLDTDEntityLocation Location() const { return fLocation; }
    void SetLocation(TXMLDTDEntityLocation AValue) { fLocation = AValue; }
    void Clear();

    // Reads "<!DOCTYPE ..." at APos and stops at the closing ">".
    void Parse(const TXMLNode* ANode, const char*& APos, const char* AEnd);
    // The declaration for the root element ARootName; empty without one.
    QByteArray GetText(const QByteArray& ARootName, const TStringAdapter* AStringAdapter,
                       const QByteArray& ALineEnd) const;

private:
    TXMLLib* fLibrary; // the owning document
    QByteArray fRootNodeName;
    QByteArray fContent;
    QByteArray fURI;
    QByteArray fPublicLiteral;
    TXMLDTDEntityLocation fLocation = delNoDTD;
};

class TXMLProcessingInstructions
{
public:
    explicit TXMLProcessingInstructions(TXMLLib* ALibrary);
    virtual ~TXMLProcessingInstructions();
    TXMLProcessingInstructions(const TXMLProcessingInstructions&) = delete;
    TXMLProcessingInstructions& operator=(const TXMLProcessingInstructions&) = delete;

    TXMLLib* Library() const { return fLibrary; }
    TXMLStyleSheetList* StyleSheets() const { return &fStyleSheets; }
    TXMLPIStandaloneInfo Standalone() const { return fStandAlone; }
    void SetStandalone(TXMLPIStandaloneInfo AValue) { fStandAlone = AValue; }
    const QByteArray& Version() const { return fVersion; }
    // The document's encoding id.
    QByteArray Encoding() const;
    TXMLUnknownPIList* Unknown() const { return &fUnknownPIList; }

    void Clear();
    void SetStringAdapter(const TStringAdapter* AStringAdapter);
    // One instruction's text (document bytes, after "<?" and before "?>"),
    // read on behalf of ANode; APrefix: it stands before the root element.
    void AddFromText(const TXMLNode* ANode, const QByteArray& AText, bool APrefix);
    // The header's pseudo-attributes from "xml" on.
    void ParseHeader(const QByteArray& AText);
    QByteArray GetHeaderText() const;

private:
    TXMLLib* fLibrary; // the owning document
    // Held in place: every document has them, most of them empty.
    mutable TXMLStyleSheetList fStyleSheets;
    TXMLPIStandaloneInfo fStandAlone = pisNotDefined;
    QByteArray fVersion = QByteArrayLiteral("1.0");
    mutable TXMLUnknownPIList fUnknownPIList;
};
