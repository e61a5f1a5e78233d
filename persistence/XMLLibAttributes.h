#pragma once
// The attributes of an element: a name with a value, kept in an owning list.
// The same list holds the pseudo-attributes of an unknown processing
// instruction; it then belongs to no element.
#include "persistence/XMLLibBlocks.h"
#include "persistence/XMLLibValue.h"

#include <QByteArray>
#include <QList>
#include <QVarLengthArray>
#include <memory>
#include <utility>
#include <vector>

class TXMLNode;
class TXMLAttributeList;
class TStringAdapter;

// Names with the object they stand for, in list order.
template <class T> using TXMLNamedList = QList<std::pair<QByteArray, T*>>;

class TXMLAttribute
{
    QUORVEX_XML_RECYCLED

public:
    // Parses "name" or name="value" from Data. Not appended to the list.
    explicit TXMLAttribute(TXMLAttributeList* AttrList, const QByteArray& Data = QByteArray());
    TXMLAttribute(TXMLAttributeList* AttrList, const QByteArray& AName, const QByteArray& AValue);
    // Leaves its list.
    virtual ~TXMLAttribute();
    TXMLAttribute(const TXMLAttribute&) = delete;
    TXMLAttribute& operator=(const TXMLAttribute&) = delete;

    const QByteArray& Name() const { return fName; }
    // Raises EXMLNodeAttrNameInvalid for an empty name and EXMLNodeAttrNameExists
    // when the list holds the name already (the attribute itself included).
    void SetName(const QByteArray& Value);
    TXMLValue* Value() const { return &fValue; }
    TXMLAttributeList* AttrList() const { return fAttrList; }

    TXMLLibConfig* Options() const { return fOptions; }
    void SetOptions(TXMLLibConfig* AOptions);

    // Name and value of Attribute; raises EXMLNodeAttrNameInvalid without one.
    virtual void Assign(const TXMLAttribute* Attribute);

protected:
    virtual void ParseAttribute(const QByteArray& Data);
    // Every name is accepted; the hook stays for a stricter rule.
    virtual bool IsValidAttrName(const QByteArray&) const { return true; }

private:
    friend class TXMLAttributeList;

    TXMLLibConfig* fOptions = nullptr;
    TXMLAttributeList* fAttrList = nullptr; // not owned
    mutable TXMLValue fValue;
    QByteArray fName;
};

class TXMLAttributeList
{
    QUORVEX_XML_RECYCLED

public:
    explicit TXMLAttributeList(TXMLNode* ANode = nullptr);
    virtual ~TXMLAttributeList();
    TXMLAttributeList(const TXMLAttributeList&) = delete;
    TXMLAttributeList& operator=(const TXMLAttributeList&) = delete;

    int Count() const { return int(fAttrList.size()); }
    TXMLNode* Node() const { return fNode; }
    // The node takes this list as its own (freeing its former list) and the
    // list takes the node's options. The caller gives up ownership of the list.
    virtual void SetNode(TXMLNode* ANode);

    TXMLLibConfig* Options() const { return fOptions; }
    void SetOptions(TXMLLibConfig* AOptions);

    // Raises std::out_of_range outside 0..Count-1.
    TXMLAttribute* GetAttributeByIndex(int Index) const;
    // Missing: none, or a new attribute of that name with AlwaysReturnAttributeNode.
    TXMLAttribute* GetAttributeByName(const QByteArray& aIndex);

    virtual void Assign(const TXMLAttributeList* AttributeList);
    virtual bool Exists(const QByteArray& AName) const { return IndexOf(AName) >= 0; }
    virtual bool Exists(const TXMLAttribute* AAttr) const;
    virtual int IndexOf(const QByteArray& AName) const;
    virtual void Delete(const QByteArray& AName);
    virtual void Delete(int AIndex);
    // A new attribute without name.
    virtual TXMLAttribute* Add();
    // A copy of AXMLAttribute; none (and the list unchanged) when the copy fails.
    virtual TXMLAttribute* Add(const TXMLAttribute* AXMLAttribute);
    // A new attribute named aName; a naming error passes on and leaves the
    // unnamed attribute in the list.
    virtual TXMLAttribute* Add(const QByteArray& aName);
    virtual void Clear();
    virtual bool SimpleAdd(const QByteArray& AName, const QByteArray& AValue);
    virtual void AsStrings(TXMLNamedList<TXMLAttribute>* AList) const;
    virtual void AsValueList(TXMLNamedList<TXMLAttribute>* AList) const;

    // name="value" pairs separated by one blank, values encoded for attributes.
    virtual QByteArray GetAttributesAsString(const TStringAdapter* AStringAdapter) const;
    // Reads attribute text of a tag; stops quietly at the first pair it cannot read.
    virtual void SetAttributesAsString(const QByteArray& AttributesString,
                                       const TStringAdapter* AStringAdapter);
    virtual void PrepareForWrite();

    QByteArray GetAsString(const QByteArray& aAttibuteName) const;
    void SetAsString(const QByteArray& aAttibuteName, const QByteArray& aValue, bool AddIfNotExist = true);
    std::int32_t GetAsInteger(const QByteArray& aAttibuteName) const;
    void SetAsInteger(const QByteArray& aAttibuteName, std::int32_t aValue, bool AddIfNotExist = true);
    double GetAsDateTime(const QByteArray& aAttibuteName) const;
    void SetAsDateTime(const QByteArray& aAttibuteName, double aValue, bool AddIfNotExist = true);

    auto begin() const { return fAttrList.begin(); }
    auto end() const { return fAttrList.end(); }

private:
    friend class TXMLAttribute;
    friend class TXMLNode;

    bool SameName(const QByteArray& A, const QByteArray& B) const;
    // GetAttributesAsString's text appended to AOut.
    void AppendAttributes(QByteArray& AOut, const TStringAdapter* AStringAdapter) const;
    TXMLAttribute* Find(const QByteArray& AName) const;
    TXMLAttribute* AppendNew();
    void Extract(TXMLAttribute* AAttr);

    TXMLLibConfig* fOptions = nullptr;
    TXMLNode* fNode = nullptr; // not owned
    // Owned. An element seldom has more than four: they sit in the list itself.
    QVarLengthArray<TXMLAttribute*, 4> fAttrList;
};
