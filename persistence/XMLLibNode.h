#pragma once
// The element tree: TXMLNode (an element with its value, attributes, children
// and comments) and TXMLNodeList (the children of an element, or a free list
// that only looks at nodes owned elsewhere), with path access.
//
// Ownership: a node owns its value, attribute list, children and comments. A
// node created with a parent is appended to the parent's children and freed
// with the parent; deleting a node takes it out of its parent's children.
// Free lists never free the nodes they show and must not outlive them.
#include "persistence/XMLLibAttributes.h"
#include "persistence/XMLLibBlocks.h"
#include "persistence/XMLLibComments.h"
#include "persistence/XMLLibValue.h"

#include <QByteArray>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class TStringAdapter;
class TXMLNode;
class TXMLLib;
class TXMLProcessingInstructions;
class TXMLDocumentTypeDescription;

// Negative, zero or positive, as for a sort.
using TNodeListCompareFunc = std::int32_t (*)(TXMLNode* ANode1, TXMLNode* ANode2, std::int32_t AData);

class TXMLNodeList
{
public:
    // A free list (for results): it holds nodes without owning them.
    TXMLNodeList();
    virtual ~TXMLNodeList();
    TXMLNodeList(const TXMLNodeList&) = delete;
    TXMLNodeList& operator=(const TXMLNodeList&) = delete;

    int Count() const { return int(fNodes.size()); }
    // New entries are empty; entries cut off are freed when this is a child list.
    void SetCount(int AValue);
    TXMLNode* Parent() const { return fParent; }
    TXMLLibConfig* Options() const { return fOptions; }
    // The list and every node in it take the options.
    void SetOptions(TXMLLibConfig* AOptions);

    // Raises std::out_of_range outside 0..Count-1.
    TXMLNode* GetXMLNode(int Index) const;
    void SetXMLNode(int Index, TXMLNode* Value);
    TXMLNode* operator[](int Index) const { return GetXMLNode(Index); }
    TXMLNode* GetXMLNodeString(const QByteArray& Index) const { return GetNode(Index, -1); }
    void SetXMLNodeString(const QByteArray& Index, TXMLNode* Value);

    // Appends; in a child list the node becomes a child of the list's parent.
    // Raises EXMLNodeIsAlreadyInStructure for a node that already has a parent.
    virtual int Add(TXMLNode* ANode);
    // A new child named AName with the value text; false (and nothing added) on an invalid name.
    virtual bool SimpleAdd(const QByteArray& AName, const QByteArray& AValue);
    virtual void Insert(int AIndex, TXMLNode* ANode);
    // Removes the entry; a child list frees the node.
    virtual void Delete(int AIndex);
    virtual void Delete(TXMLNode* ANode);
    virtual int IndexOf(const TXMLNode* ANode) const;
    // By name (trimmed) and occurrence: ASubIndex counts from 0 among the
    // entries of that name; a negative ASubIndex takes a "[n]" from the name.
    virtual int IndexOf(const QByteArray& ANodeName, int ASubIndex = -1) const;
    virtual TXMLNode* FindNode(const QByteArray& ANodeName, int ASubIndex = -1) const;
    virtual TXMLNode* GetNode(const QByteArray& ANodeName, int ASubIndex = -1) const;
    bool Exists(const QByteArray& ANodeName) const { return IndexOf(ANodeName, -1) != -1; }
    virtual int SubNodeCount(const QByteArray& ANodeName) const;
    virtual int GetNodes(const QByteArray& ANodeName, TXMLNodeList* AResultList) const;
    virtual void GetNodeNames(TXMLNamedList<TXMLNode>* AList) const;
    // "*" takes all; otherwise names matching the wildcard mask.
    virtual void GetFilteredList(TXMLNodeList* AList, const QByteArray& AFilter, TFilterMode AMode) const;
    virtual void Clear();
    // Removes empty entries.
    virtual void Pack();
    virtual void PrepareForWrite();

    TXMLNode* GetNodeByAttributeValue(const QByteArray& AAttributeName, const QByteArray& AAttributeValue,
                                      bool AValueCaseInsensitive);
    TXMLNode* GetNodeByAttributeValue(const QByteArray& ANodeName, const QByteArray& AAttributeName,
                                      const QByteArray& AAttributeValue, bool AValueCaseInsensitive);
    void GetNodesByAttributeValue(TXMLNodeList* AResultList, const QByteArray& AAttributeName,
                                  const QByteArray& AAttributeValue, bool AValueCaseInsensitive);
    void GetNodesByAttributeValue(TXMLNodeList* AResultList, const QByteArray& ANodeName,
                                  const QByteArray& AAttributeName, const QByteArray& AAttributeValue,
                                  bool AValueCaseInsensitive);
    bool FindNodeAndAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                              TXMLNode*& XMLNode, TXMLAttribute*& XMLAttribute) const;
    bool FindNodeAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                           TXMLAttribute*& XMLAttribute) const;
    // The integer of attribute "count", else "Count".
    bool FindNodeAndCountAttribute(const QByteArray& aNodeName, TXMLNode*& XMLNode,
                                   std::int32_t& aCount) const;
    // Creates the child and its attribute when missing. Raises EXMLInvalidOperation on a free list.
    bool FindOrAddNodeAndAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                   TXMLNode*& XMLNode, TXMLAttribute*& XMLAttribute);

    void Sort(TNodeListCompareFunc ASortFunc = nullptr, std::int32_t AData = 0);
    // Present nodes by name (German collation, case-sensitive).
    static std::int32_t CompareNodeNames(TXMLNode* ANode1, TXMLNode* ANode2, std::int32_t AData);
    TXMLNode* First() const { return fNodes.empty() ? nullptr : fNodes.front(); }
    TXMLNode* Last() const { return fNodes.empty() ? nullptr : fNodes.back(); }
    auto begin() const { return fNodes.begin(); }
    auto end() const { return fNodes.end(); }

    // The "V" attribute of a child, looked up by name ("[n]" honoured).
    bool FindOrAddVAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                             TXMLAttribute*& XMLAttribute);
    bool TryGetNodeString(const QByteArray& aNodeName, QByteArray& Value) const;
    bool TryGetNodeVAttrString(const QByteArray& aNodeName, QByteArray& Value) const;
    bool TryGetNodeVAttrInteger(const QByteArray& aNodeName, std::int32_t& Value) const;
    bool TryGetNodeVAttrBool(const QByteArray& aNodeName, bool& Value) const;
    bool TryGetNodeVAttrDouble(const QByteArray& aNodeName, double& Value) const;
    bool TryGetNodeVAttrDateTime(const QByteArray& aNodeName, double& Value) const;
    bool TryGetNodeVAttrBinary(const QByteArray& aNodeName, QByteArray& Value) const;
    QByteArray TryGetNodeVAttrStringEx(const QByteArray& aNodeName) const;
    std::int32_t TryGetNodeVAttrIntegerEx(const QByteArray& aNodeName) const;
    bool TryGetNodeVAttrBoolEx(const QByteArray& aNodeName) const;
    double TryGetNodeVAttrDoubleEx(const QByteArray& aNodeName) const;
    double TryGetNodeVAttrDateTimeEx(const QByteArray& aNodeName) const;
    QByteArray TryGetNodeVAttrBinaryEx(const QByteArray& aNodeName) const;
    bool TryGetNodeAnyAttrString(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                 QByteArray& Value) const;
    bool TryGetNodeAnyAttrInteger(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                  std::int32_t& Value) const;
    void SetNodeVAttrString(const QByteArray& aNodeName, const QByteArray& Value);
    void SetNodeVAttrInteger(const QByteArray& aNodeName, std::int32_t Value);
    void SetNodeVAttrBool(const QByteArray& aNodeName, bool Value);
    void SetNodeVAttrDateTime(const QByteArray& aNodeName, double Value);
    // Stores the bytes as Base64, as TryGetNodeVAttrBinary reads them.
    void SetBinary(const QByteArray& aNodeName, const QByteArray& Value);

private:
    friend class TXMLNode;

    // A node's child list: it owns its nodes.
    explicit TXMLNodeList(TXMLNode* AParent);
    bool SameName(const QByteArray& A, const QByteArray& B) const;
    const TXMLValue* VAttribute(const QByteArray& aNodeName) const;
    // Checks and links ANode as a child of this list's parent.
    void AttachChild(TXMLNode* ANode);
    void Extract(TXMLNode* ANode);
    void FreeEntry(TXMLNode* ANode);

    TXMLLibConfig* fOptions = nullptr;
    // Most elements have a few children or none: those sit in the list itself.
    QVarLengthArray<TXMLNode*, 4> fNodes;
    TXMLNode* fParent = nullptr; // not owned; set for a child list, which owns its nodes
};

class TXMLNode
{
    QUORVEX_XML_RECYCLED

public:
    // A node without name; with a parent it is appended to the parent's children.
    explicit TXMLNode(TXMLNode* AParent = nullptr);
    // A deep copy of AOriginalNode for a place below ANewParent. The copy is
    // not appended: pass it to ANewParent->Nodes()->Add().
    TXMLNode(TXMLNode* ANewParent, const TXMLNode& AOriginalNode);
    // Raises EXMLNodeNameInvalid for a name the name rule refuses; no node is made then.
    TXMLNode(TXMLNode* AParent, const QByteArray& aName);
    // With attribute "V" holding the value.
    TXMLNode(TXMLNode* AParent, const QByteArray& aName, const QByteArray& aVAttributeValue);
    TXMLNode(TXMLNode* AParent, const QByteArray& aName, const char* aVAttributeValue);
    TXMLNode(TXMLNode* AParent, const QByteArray& aName, std::int32_t aVAttributeValue);
    TXMLNode(TXMLNode* AParent, const QByteArray& aName, bool aVAttributeValue);
    TXMLNode(TXMLNode* AParent, const QByteArray& aName, double aVAttributeValue);
    // A date-time (day count) in attribute "V": "yyyy-mm-dd", "hh:nn:ss" or
    // both joined by "T"; an empty "V" for 0.
    static TXMLNode* CreateWithDateTime(TXMLNode* AParent, const QByteArray& aName, double aVAttributeValue);
    virtual ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QByteArray& Name() const { return fName; }
    void SetName(const QByteArray& Value);
    // The ancestors' names from the root down, joined by the path separator.
    QByteArray Path() const;
    TXMLValue* Value() const { return const_cast<TXMLValue*>(&fValue); }
    int Level() const { return fLevel; }
    TXMLNode* Parent() const { return fParent; }
    // Moves the node (with its children) below another parent, or takes it out
    // of its parent (none). Raises EXMLInvalidOperation for a place below itself.
    void SetParent(TXMLNode* Value);
    void Move(TXMLNode* aNewParent) { SetParent(aNewParent); }
    bool HasChildren() const { return fNodes.Count() != 0; }
    bool HasAttributes() const;
    bool HasValue() const { return !HasChildren() && !fValue.IsNull(); }
    // Raises EXMLInvalidOperation for a root that may not have attributes.
    TXMLAttributeList* Attributes() const;
    TXMLNodeList* Nodes() const { return const_cast<TXMLNodeList*>(&fNodes); }
    TXMLCommentList* Comments() const { return const_cast<TXMLCommentList*>(&fComments); }
    TXMLNode* SelfItem() { return this; }
    QByteArray EncodingID() const;
    // Switches the document's adapter (shared by the whole tree); an empty id means UTF-8.
    void SetEncodingID(const QByteArray& Value);
    TXMLLibConfig* Options() const { return fOptions; }
    // The node and everything below it take the options.
    void SetOptions(TXMLLibConfig* AOptions);
    TStringAdapter* StringAdapter() const { return fStringAdapter; }

    // Walks a relative path ("a/b[1]/c"); ASubIndex applies to the last segment.
    virtual TXMLNode* GetNode(const QByteArray& ANodeName, TXMLNodeHandling AMode = nhReturnNil,
                              int ASubIndex = -1);
    virtual void ClearChildren() { fNodes.Clear(); }
    virtual void GetChilds(TXMLNodeList* AList, const QByteArray& AFilter, TFilterMode AFilterMode) const;
    // Deep copies of the entries appended as children; false without a list.
    bool AddChilds(const TXMLNodeList* AChilds);
    // asmAddAttributes: copies of the list's attributes are added. asmOverwriteAttributes:
    // the node takes the list itself as its attribute list (and owns it).
    virtual void SetAttributeList(TXMLAttributeList* AttributeList, TAttrSetMode AMode);
    bool FindAnyAttribute(const QByteArray& aAttributeName, QByteArray& Value) const;

    // The strict element name rule.
    static bool IsValidTagName(const QByteArray& ATagName);
    // The text between the first two double (else single) quotes, else the argument.
    static QByteArray ExtractQuoted(const QByteArray& AText);

    // Reading (one element with everything inside it) and writing.
    virtual bool ParseNode(const char*& APos, const char* AEnd);
    virtual void PrepareForWrite();
    virtual void WriteNode(QIODevice& AStream) const;

protected:
    // The name rule, applied only when the options switch it on.
    virtual bool IsValidNodeName(const QByteArray& AName) const;

private:
    friend class TXMLNodeList;
    friend class TXMLAttributeList;
    friend class TXMLLib;

    // A child the reader appends to AParent: the state Nodes()->Add() gives a
    // new node, without the checks a node from elsewhere needs.
    struct TReadChild
    {
    };
    TXMLNode(TXMLNode* AParent, TReadChild);

    // The reader's steps. Tags and values are views into the document, or
    // into AScratch where line breaks had to be taken out. AMarkup tells that
    // a processing instruction or document type was read on the way.
    QByteArrayView ParseProlog(const char*& APos, const char* AEnd, QByteArray& AScratch,
                               TXMLCommentList* AComments, bool* AMarkup = nullptr);
    // The element whose tag ParseProlog has read, with everything inside it.
    bool ParseElement(QByteArrayView ATag, const char*& APos, const char* AEnd);
    void ParseTag(QByteArrayView ATag);
    QByteArrayView ReadValue(const char*& APos, const char* AEnd, bool& ACDATA);
    void CheckDepth() const;
    // The tag "</name>" that closes this element, by the options' name rule.
    bool IsClosingTag(QByteArrayView ATag) const;
    // The element's text with everything inside it, appended to AOut.
    void AppendNode(QByteArray& AOut) const;

    void AttachTo(TXMLNode* AParent);
    void Detach();
    void UpdatePath();
    void ApplyOptions(TXMLLibConfig* AOptions);
    void AdoptAttributeList(TXMLAttributeList* AList);
    // The attribute list, made when the node has none yet (no root check).
    TXMLAttributeList* OwnAttributes() const;
    void ReleaseFromDocument();
    bool IsAncestorOf(const TXMLNode* ANode) const;
    char Separator() const;

    TXMLLibConfig* fOptions = nullptr; // shared
    QByteArray fName;
    int fLevel = 0;
    TStringAdapter* fStringAdapter = nullptr; // the own adapter, or the parent's
    std::unique_ptr<TStringAdapter> fOwnStringAdapter;
    TXMLNode* fParent = nullptr;
    TXMLValue fValue;
    // Made on first use: most elements of a document have no attributes.
    mutable std::unique_ptr<TXMLAttributeList> fAttributes;
    TXMLNodeList fNodes;
    TXMLCommentList fComments;
    // The document's prolog objects, held by the root only.
    TXMLProcessingInstructions* fPI = nullptr;
    TXMLDocumentTypeDescription* fDTD = nullptr;
};

namespace XMLLib {

// Element names equal by the options' rule (exact, or ignoring case).
bool SameNodeName(const TXMLLibConfig* AOptions, QByteArrayView A, QByteArrayView B);
void SplitFirstSegment(const QByteArray& APath, char ASeparator, QByteArray& ASegment, QByteArray& ARest);
// A trailing "[n]": true with n (-1 when n is not a number).
bool SplitPathIndex(const QByteArray& ASegment, int& AIndex);
QByteArray StripPathIndex(const QByteArray& ASegment);

} // namespace XMLLib
