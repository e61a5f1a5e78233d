/*
 * Holds an XML document in memory as a tree of nodes, searched by name, path or attribute value.
 * The list class has two roles: with a parent it owns its entries, without one it merely refers to
 * nodes, which is how search results are collected. Inserting into a child list checks the node,
 * links it to the parent and hands down level, options and string adapter; a top node owns the
 * adapter its subtree shares. Deleting a node frees its children and removes it from its parent's
 * list.
 */
#include "persistence/XMLLibNode.h"

#include "core/StrAdapter.h"
#include "core/StrMasks.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibErrors.h"
#include "persistence/XMLLibProlog.h"
#include "persistence/XMLLibText.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <stdexcept>

using XMLLib::Text;

namespace XMLLib {

// Without options the names are compared byte for byte.
bool SameNodeName(const TXMLLibConfig* AOptions, QByteArrayView A, QByteArrayView B)
{
    if (AOptions && AOptions->NodeNameCaseInsensitive)
        return SameText(A, B);
    return A == B;
}

// "a/b/c" gives "a" and "b/c". ARest is empty without a separator and also for "a/", and GetNode
// takes an empty rest as the end of the path.
void SplitFirstSegment(const QByteArray& APath, char ASeparator, QByteArray& ASegment, QByteArray& ARest)
{
    const qsizetype at = APath.indexOf(ASeparator);
    if (at < 0) {
        ASegment = APath;
        ARest.clear();
        return;
    }
    // APath is read again after this assignment, so ASegment must be a different object.
    ASegment = APath.left(at);
    ARest = APath.mid(at + 1);
}

namespace {

// The "[" of a trailing "[...]", or -1.
qsizetype IndexBracket(const QByteArray& ASegment)
{
    const qsizetype open = ASegment.indexOf('[');
    const qsizetype close = ASegment.indexOf(']');
    // Just one bracket pair at the very end counts: "item[2]" gives 4, while "a[1][2]" gives -1
    // because its first "]" is not the last character.
    if (open < 0 || close < 0 || open > close || close != ASegment.size() - 1)
        return -1;
    return open;
}

} // namespace

// The result tells whether the segment ends in brackets, not whether their content is usable. For
// "item[2]", open is 4 and the digits are the 7 - 4 - 2 = 1 character after it, so AIndex becomes
// 2.
bool SplitPathIndex(const QByteArray& ASegment, int& AIndex)
{
    const qsizetype open = IndexBracket(ASegment);
    if (open < 0)
        return false;
    std::int64_t n = 0;
    const QByteArray digits = ASegment.mid(open + 1, ASegment.size() - open - 2);
    // Content that is no number or exceeds 32 bits gives -1, which TXMLNodeList::IndexOf treats
    // like "first match".
    AIndex = TextToInt64(digits, n) && n >= INT32_MIN && n <= INT32_MAX ? int(n) : -1;
    return true;
}

QByteArray StripPathIndex(const QByteArray& ASegment)
{
    // Blanks must go first, since a blank after "]" would hide the index from IndexBracket.
    const QByteArray trimmed = TrimBlanks(ASegment);
    const qsizetype open = IndexBracket(trimmed);
    return open < 0 ? trimmed : trimmed.left(open);
}

} // namespace XMLLib

QUORVEX_XML_RECYCLED_IMPL(TXMLNode)

// ------------------------------------------------------------------ TXMLNodeList

TXMLNodeList::TXMLNodeList() = default;

TXMLNodeList::TXMLNodeList(TXMLNode* AParent) : fOptions(AParent->Options()), fParent(AParent) {}

TXMLNodeList::~TXMLNodeList()
{
    Clear();
}

void TXMLNodeList::FreeEntry(TXMLNode* ANode)
{
    // Only a child list owns its entries.
    if (!ANode || !fParent)
        return;
    // With fParent cleared, the node's destructor does not call Extract on the list that is being
    // changed right now.
    ANode->fParent = nullptr;
    delete ANode;
}

// Shrinking removes entries from the back and frees them if this is a child list. Growing appends
// null entries, so code that walks the list has to test for null.
void TXMLNodeList::SetCount(int AValue)
{
    if (AValue < 0)
        throw std::out_of_range("TXMLNodeList.SetCount(): Count out of range");
    while (Count() > AValue) {
        TXMLNode* n = fNodes.back();
        fNodes.pop_back();
        FreeEntry(n);
    }
    fNodes.resize(AValue, nullptr);
}

void TXMLNodeList::SetOptions(TXMLLibConfig* AOptions)
{
    if (!AOptions)
        return;
    fOptions = AOptions;
    for (TXMLNode* n : fNodes)
        if (n)
            n->SetOptions(AOptions);
}

TXMLNode* TXMLNodeList::GetXMLNode(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TXMLNodeList.GetXMLNode(): Index out of range");
    return fNodes[qsizetype(Index)];
}

// Tests whether ANode may become a child of fParent. The tests come before the one change, so a
// refused node keeps its place and its document. Inserting and linking is left to the caller. A
// node that still has a parent is refused; SetParent is the way to move it.
void TXMLNodeList::AttachChild(TXMLNode* ANode)
{
    if (ANode->fParent == fParent)
        throw EXMLNodeIsAlreadyInStructure(QStringLiteral("node \"%1\" already in structure (parent \"%2\")!")
                                               .arg(Text(ANode->Name()), Text(fParent->Name())));
    if (ANode->fParent)
        throw EXMLNodeIsAlreadyInStructure(QStringLiteral("node \"%1\" already in structure (parent \"%2\")!")
                                               .arg(Text(ANode->Name()), Text(ANode->fParent->Name())));
    // ANode has no parent here, so it is the top of its tree. If fParent were that node or lay
    // below it, the new link would close a ring, and loops that climb along fParent would not end.
    if (ANode == fParent || ANode->IsAncestorOf(fParent))
        throw EXMLInvalidOperation(
            QStringLiteral("node \"%1\" can not be placed below itself!").arg(Text(ANode->Name())));
    // The node may be the root of a document and has to give up that role before it becomes a
    // child.
    ANode->ReleaseFromDocument();
}

int TXMLNodeList::Add(TXMLNode* ANode)
{
    Insert(Count(), ANode);
    // Insert ignores null, so there is no new index to report.
    return ANode ? Count() - 1 : -1;
}

void TXMLNodeList::Insert(int AIndex, TXMLNode* ANode)
{
    if (AIndex < 0 || AIndex > Count())
        throw std::out_of_range("TXMLNodeList.Insert(): Index out of range");
    if (!ANode)
        return;
    if (fParent) {
        // May throw, so it runs before the list is touched.
        AttachChild(ANode);
        fNodes.insert(fNodes.begin() + AIndex, ANode);
        ANode->AttachTo(fParent);
        ANode->SetOptions(fOptions);
    } else {
        fNodes.insert(fNodes.begin() + AIndex, ANode);
        // A list without parent follows the node just added: its options become those of the list
        // and are passed to the entries already there.
        if (ANode->Options() != fOptions)
            SetOptions(ANode->Options());
    }
}

// Replaces one entry and frees the former node if this is a child list. Null is accepted and
// leaves an empty entry, which Pack can remove.
void TXMLNodeList::SetXMLNode(int Index, TXMLNode* Value)
{
    TXMLNode* old = GetXMLNode(Index);
    if (old == Value)
        return;
    if (Value) {
        // A refused Value throws here, while the former node is still in its place.
        if (fParent)
            AttachChild(Value);
    }
    fNodes[qsizetype(Index)] = Value;
    if (Value) {
        if (fParent) {
            Value->AttachTo(fParent);
            Value->SetOptions(fOptions);
        } else if (Value->Options() != fOptions) {
            SetOptions(Value->Options());
        }
    }
    FreeEntry(old);
}

// Index is a name, optionally with "[n]". The entry found is replaced, otherwise Value is
// appended. A null Value empties an entry that is found and adds nothing if there is none.
void TXMLNodeList::SetXMLNodeString(const QByteArray& Index, TXMLNode* Value)
{
    const int i = IndexOf(Index, -1);
    if (i < 0)
        Add(Value);
    else
        SetXMLNode(i, Value);
    if (Value)
        Value->SetOptions(fOptions);
}

bool TXMLNodeList::SimpleAdd(const QByteArray& AName, const QByteArray& AValue)
{
    // Without a parent the node would belong to nothing.
    if (!fParent)
        return false;
    // The constructor already appends the node to the parent's children; a further Add would throw
    // because the node has its parent by then.
    auto* node = new TXMLNode(fParent);
    try {
        node->SetName(AName);
        node->Value()->SetAsString(AValue);
    } catch (const EXMLLibException&) {
        // The destructor also takes the node out of the parent's list, so a refused name or value
        // leaves no trace.
        delete node;
        return false;
    }
    return true;
}

// Removes the entry without freeing the node; a node that is not listed is ignored.
void TXMLNodeList::Extract(TXMLNode* ANode)
{
    // The search starts at the back, so removing the newest child is quick. A reverse iterator's
    // base() lies one element further on, hence std::next before the conversion.
    const auto it = std::find(fNodes.rbegin(), fNodes.rend(), ANode);
    if (it != fNodes.rend())
        fNodes.erase(std::next(it).base());
}

void TXMLNodeList::Delete(int AIndex)
{
    TXMLNode* n = GetXMLNode(AIndex);
    // The entry goes before the node is freed, so the list holds no dangling pointer while the
    // destructor runs.
    fNodes.erase(fNodes.begin() + AIndex);
    FreeEntry(n);
}

void TXMLNodeList::Delete(TXMLNode* ANode)
{
    const int i = IndexOf(ANode);
    if (i >= 0)
        Delete(i);
}

int TXMLNodeList::IndexOf(const TXMLNode* ANode) const
{
    const auto it = std::find(fNodes.begin(), fNodes.end(), ANode);
    return it == fNodes.end() ? -1 : int(it - fNodes.begin());
}

bool TXMLNodeList::SameName(const QByteArray& A, const QByteArray& B) const
{
    return XMLLib::SameNodeName(fOptions, A, B);
}

// Finds the entry by name and zero-based position among the nodes of that name. "item[2]" with
// ASubIndex -1 gives the third "item". Position 0 and negative positions both mean the first
// match. With ASubIndex 0 or higher the brackets are not parsed and count as part of the name.
int TXMLNodeList::IndexOf(const QByteArray& ANodeName, int ASubIndex) const
{
    QByteArray name = XMLLib::TrimBlanks(ANodeName);
    int index = ASubIndex;
    if (index < 0) {
        int bracket = -1;
        if (XMLLib::SplitPathIndex(name, bracket)) {
            index = bracket;
            name = XMLLib::StripPathIndex(name);
        }
    }
    for (qsizetype i = 0; i < fNodes.size(); ++i) {
        const TXMLNode* n = fNodes[i];
        if (!n || !SameName(n->Name(), name))
            continue;
        if (index < 1)
            return int(i);
        // A match was passed over: starting at 2, two matches are skipped and the third is
        // returned.
        --index;
    }
    return -1;
}

TXMLNode* TXMLNodeList::FindNode(const QByteArray& ANodeName, int ASubIndex) const
{
    return GetNode(ANodeName, ASubIndex);
}

TXMLNode* TXMLNodeList::GetNode(const QByteArray& ANodeName, int ASubIndex) const
{
    const int i = IndexOf(ANodeName, ASubIndex);
    return i >= 0 ? fNodes[qsizetype(i)] : nullptr;
}

int TXMLNodeList::SubNodeCount(const QByteArray& ANodeName) const
{
    const QByteArray name = XMLLib::TrimBlanks(ANodeName);
    return int(std::count_if(fNodes.begin(), fNodes.end(),
                             [&](const TXMLNode* n) { return n && SameName(n->Name(), name); }));
}

// The name is compared as given, neither trimmed nor split at "[" as in IndexOf. Matches are added
// behind whatever AResultList already holds, and the result counts just the new ones.
int TXMLNodeList::GetNodes(const QByteArray& ANodeName, TXMLNodeList* AResultList) const
{
    if (!AResultList || AResultList == this)
        return 0;
    int count = 0;
    for (TXMLNode* n : fNodes) {
        if (n && SameName(n->Name(), ANodeName)) {
            AResultList->Add(n);
            ++count;
        }
    }
    return count;
}

void TXMLNodeList::GetNodeNames(TXMLNamedList<TXMLNode>* AList) const
{
    if (!AList)
        return;
    AList->clear();
    for (TXMLNode* n : fNodes)
        if (n)
            AList->append({n->Name(), n});
}

void TXMLNodeList::GetFilteredList(TXMLNodeList* AList, const QByteArray& AFilter, TFilterMode AMode) const
{
    // A list with a parent is turned away because Add would try to adopt nodes that already have a
    // parent, which AttachChild answers with an exception.
    if (!AList || AList == this || AList->fParent)
        return;
    const bool all = AFilter == "*";
    const QString mask = AMode == fmCaseSensitive ? Text(AFilter).toLower() : Text(AFilter);
    for (TXMLNode* n : fNodes) {
        if (!n)
            continue;
        if (!all) {
            const QString name = AMode == fmCaseSensitive ? Text(n->Name()).toLower() : Text(n->Name());
            if (!StrMasks::MatchesMask(mask, name))
                continue;
        }
        AList->Add(n);
    }
}

void TXMLNodeList::Clear()
{
    // The list is empty before the first node goes.
    const QVarLengthArray<TXMLNode*, 4> victims = std::move(fNodes);
    fNodes.clear();
    for (TXMLNode* n : victims)
        FreeEntry(n);
}

void TXMLNodeList::Pack()
{
    // Removes the null entries that SetCount, SetXMLNode or copying can leave; the entries behind
    // them move down.
    fNodes.erase(std::remove(fNodes.begin(), fNodes.end(), nullptr), fNodes.end());
}

TXMLNode* TXMLNodeList::GetNodeByAttributeValue(const QByteArray& AAttributeName,
                                                const QByteArray& AAttributeValue, bool AValueCaseInsensitive)
{
    // This list has no parent, so it frees none of the nodes when it goes out of scope.
    TXMLNodeList found;
    GetNodesByAttributeValue(&found, AAttributeName, AAttributeValue, AValueCaseInsensitive);
    return found.First();
}

TXMLNode* TXMLNodeList::GetNodeByAttributeValue(const QByteArray& ANodeName, const QByteArray& AAttributeName,
                                                const QByteArray& AAttributeValue, bool AValueCaseInsensitive)
{
    TXMLNodeList found;
    GetNodesByAttributeValue(&found, ANodeName, AAttributeName, AAttributeValue, AValueCaseInsensitive);
    return found.First();
}

namespace {

bool HasAttributeValue(TXMLNode* ANode, const QByteArray& AAttributeName, const QByteArray& AAttributeValue,
                       bool AValueCaseInsensitive)
{
    // Testing HasAttributes first avoids both the exception that Attributes() raises for a root
    // without permitted attributes and the creation of an empty list.
    if (!ANode || !ANode->HasAttributes())
        return false;
    const TXMLAttribute* a = ANode->Attributes()->GetAttributeByName(AAttributeName);
    if (!a)
        return false;
    const QByteArray& v = a->Value()->AsString();
    // An attribute with an empty value does not match, even if an empty value is searched for.
    if (v.isEmpty())
        return false;
    return AValueCaseInsensitive ? XMLLib::SameText(v, AAttributeValue) : v == AAttributeValue;
}

} // namespace

void TXMLNodeList::GetNodesByAttributeValue(TXMLNodeList* AResultList, const QByteArray& AAttributeName,
                                            const QByteArray& AAttributeValue, bool AValueCaseInsensitive)
{
    if (!AResultList || AResultList == this)
        return;
    for (qsizetype i = 0; i < fNodes.size(); ++i)
        if (HasAttributeValue(fNodes[i], AAttributeName, AAttributeValue, AValueCaseInsensitive))
            AResultList->Add(fNodes[i]);
}

void TXMLNodeList::GetNodesByAttributeValue(TXMLNodeList* AResultList, const QByteArray& ANodeName,
                                            const QByteArray& AAttributeName,
                                            const QByteArray& AAttributeValue, bool AValueCaseInsensitive)
{
    if (!AResultList || AResultList == this)
        return;
    for (qsizetype i = 0; i < fNodes.size(); ++i) {
        TXMLNode* n = fNodes[i];
        if (n && SameName(n->Name(), ANodeName) &&
            HasAttributeValue(n, AAttributeName, AAttributeValue, AValueCaseInsensitive))
            AResultList->Add(n);
    }
}

// XMLNode stays set when just the attribute is missing, so a caller can tell that case from a
// missing node, where both pointers are null.
bool TXMLNodeList::FindNodeAndAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                        TXMLNode*& XMLNode, TXMLAttribute*& XMLAttribute) const
{
    XMLNode = GetNode(aNodeName, -1);
    XMLAttribute = nullptr;
    if (!XMLNode)
        return false;
    const int i = XMLNode->OwnAttributes()->IndexOf(aAttributeName);
    if (i < 0)
        return false;
    XMLAttribute = XMLNode->OwnAttributes()->GetAttributeByIndex(i);
    return true;
}

bool TXMLNodeList::FindNodeAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                     TXMLAttribute*& XMLAttribute) const
{
    TXMLNode* node = nullptr;
    return FindNodeAndAttribute(aNodeName, aAttributeName, node, XMLAttribute);
}

// Tries "count" before "Count". On failure aCount is 0, while XMLNode still shows whether the node
// itself was found.
bool TXMLNodeList::FindNodeAndCountAttribute(const QByteArray& aNodeName, TXMLNode*& XMLNode,
                                             std::int32_t& aCount) const
{
    aCount = 0;
    TXMLAttribute* a = nullptr;
    if (FindNodeAndAttribute(aNodeName, "count", XMLNode, a) ||
        FindNodeAndAttribute(aNodeName, "Count", XMLNode, a)) {
        aCount = a->Value()->AsInteger();
        return true;
    }
    return false;
}

// The result is true whenever the call returns; a list without parent throws, since a new node
// needs one. Afterwards both pointers are set, either to what was there or to what was added.
bool TXMLNodeList::FindOrAddNodeAndAttribute(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                             TXMLNode*& XMLNode, TXMLAttribute*& XMLAttribute)
{
    if (!fParent)
        throw EXMLInvalidOperation(
            QStringLiteral("node \"%1\" can not be added to a list without parent").arg(Text(aNodeName)));
    XMLNode = GetNode(aNodeName, -1);
    if (!XMLNode) {
        XMLNode = new TXMLNode(fParent);
        XMLNode->SetName(aNodeName);
    }
    const int i = XMLNode->OwnAttributes()->IndexOf(aAttributeName);
    XMLAttribute = i >= 0 ? XMLNode->OwnAttributes()->GetAttributeByIndex(i)
                          : XMLNode->OwnAttributes()->Add(aAttributeName);
    return true;
}

// Orders names by German collation rules, so umlauts sort near their base letters instead of by
// code value. The third parameter, caller data for other sort functions, is not used.
std::int32_t TXMLNodeList::CompareNodeNames(TXMLNode* ANode1, TXMLNode* ANode2, std::int32_t)
{
    if (ANode1 && ANode2) {
        // Setting up a collator is costly, so one is built on first use and kept.
        static const QCollator collator = [] {
            QCollator c(QLocale(QLocale::German, QLocale::Germany));
            c.setCaseSensitivity(Qt::CaseSensitive);
            return c;
        }();
        return collator.compare(Text(ANode1->Name()), Text(ANode2->Name()));
    }
    // An empty entry sorts before a named one.
    return ANode1 ? 1 : -1;
}

void TXMLNodeList::Sort(TNodeListCompareFunc ASortFunc, std::int32_t AData)
{
    if (fNodes.size() < 2)
        return;
    const TNodeListCompareFunc compare = ASortFunc ? ASortFunc : &CompareNodeNames;
    // A merge sort stays within bounds even when a caller's function is inconsistent.
    std::stable_sort(fNodes.begin(), fNodes.end(),
                     [&](TXMLNode* a, TXMLNode* b) { return compare(a, b, AData) < 0; });
}

void TXMLNodeList::PrepareForWrite()
{
    // Runs backwards because Delete(i) moves just the entries behind i, which are done already.
    // Going forwards, the entry after a deleted one would be skipped.
    for (int i = Count() - 1; i >= 0; --i) {
        TXMLNode* n = fNodes[qsizetype(i)];
        if (!n)
            continue;
        n->PrepareForWrite();
        if (fOptions && fOptions->RemoveEmptyBranches && !n->HasChildren() && !n->HasAttributes() &&
            n->Value()->IsNull())
            Delete(i);
    }
}

// Looks for "V" first and then for "v" in the first node of that name. The value still belongs to
// its attribute, so the pointer must not outlive it; null means that the node or the attribute is
// missing.
const TXMLValue* TXMLNodeList::VAttribute(const QByteArray& aNodeName) const
{
    const TXMLNode* node = GetNode(aNodeName, -1);
    if (!node)
        return nullptr;
    const TXMLAttributeList* list = node->OwnAttributes();
    int i = list->IndexOf("V");
    if (i < 0)
        i = list->IndexOf("v");
    return i >= 0 ? list->GetAttributeByIndex(i)->Value() : nullptr;
}

// The second parameter is ignored, the attribute is "V" in any case. Since VAttribute prefers "V"
// to "v", a value written here is the one read back.
bool TXMLNodeList::FindOrAddVAttribute(const QByteArray& aNodeName, const QByteArray&,
                                       TXMLAttribute*& XMLAttribute)
{
    TXMLNode* node = nullptr;
    return FindOrAddNodeAndAttribute(aNodeName, "V", node, XMLAttribute);
}

// Reads the node's own value, not its "V" attribute. On a miss Value is emptied, so earlier
// content cannot pass for a result.
bool TXMLNodeList::TryGetNodeString(const QByteArray& aNodeName, QByteArray& Value) const
{
    const TXMLNode* node = GetNode(aNodeName, -1);
    Value = node ? node->Value()->AsString() : QByteArray();
    return node != nullptr;
}

// As in the typed variants below, the result tells just whether the attribute exists. If it does
// not, Value gets the neutral value of its type: empty, 0 or false.
bool TXMLNodeList::TryGetNodeVAttrString(const QByteArray& aNodeName, QByteArray& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsString() : QByteArray();
    return v != nullptr;
}

bool TXMLNodeList::TryGetNodeVAttrInteger(const QByteArray& aNodeName, std::int32_t& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsInteger() : 0;
    return v != nullptr;
}

bool TXMLNodeList::TryGetNodeVAttrBool(const QByteArray& aNodeName, bool& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsBoolean() : false;
    return v != nullptr;
}

bool TXMLNodeList::TryGetNodeVAttrDouble(const QByteArray& aNodeName, double& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsDouble() : 0.0;
    return v != nullptr;
}

bool TXMLNodeList::TryGetNodeVAttrDateTime(const QByteArray& aNodeName, double& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsDateTime() : 0.0;
    return v != nullptr;
}

bool TXMLNodeList::TryGetNodeVAttrBinary(const QByteArray& aNodeName, QByteArray& Value) const
{
    const TXMLValue* v = VAttribute(aNodeName);
    Value = v ? v->AsBinary() : QByteArray();
    return v != nullptr;
}

// The variants ending in Ex drop the found flag: a missing attribute and one that holds the
// neutral value look the same to the caller.
QByteArray TXMLNodeList::TryGetNodeVAttrStringEx(const QByteArray& aNodeName) const
{
    QByteArray v;
    TryGetNodeVAttrString(aNodeName, v);
    return v;
}

std::int32_t TXMLNodeList::TryGetNodeVAttrIntegerEx(const QByteArray& aNodeName) const
{
    std::int32_t v = 0;
    TryGetNodeVAttrInteger(aNodeName, v);
    return v;
}

bool TXMLNodeList::TryGetNodeVAttrBoolEx(const QByteArray& aNodeName) const
{
    bool v = false;
    TryGetNodeVAttrBool(aNodeName, v);
    return v;
}

double TXMLNodeList::TryGetNodeVAttrDoubleEx(const QByteArray& aNodeName) const
{
    double v = 0.0;
    TryGetNodeVAttrDouble(aNodeName, v);
    return v;
}

double TXMLNodeList::TryGetNodeVAttrDateTimeEx(const QByteArray& aNodeName) const
{
    double v = 0.0;
    TryGetNodeVAttrDateTime(aNodeName, v);
    return v;
}

QByteArray TXMLNodeList::TryGetNodeVAttrBinaryEx(const QByteArray& aNodeName) const
{
    QByteArray v;
    TryGetNodeVAttrBinary(aNodeName, v);
    return v;
}

// Here the attribute name is the caller's, and there is no second try in the other letter case as
// there is for "V".
bool TXMLNodeList::TryGetNodeAnyAttrString(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                           QByteArray& Value) const
{
    TXMLAttribute* a = nullptr;
    const bool found = FindNodeAttribute(aNodeName, aAttributeName, a);
    Value = found ? a->Value()->AsString() : QByteArray();
    return found;
}

bool TXMLNodeList::TryGetNodeAnyAttrInteger(const QByteArray& aNodeName, const QByteArray& aAttributeName,
                                            std::int32_t& Value) const
{
    TXMLAttribute* a = nullptr;
    const bool found = FindNodeAttribute(aNodeName, aAttributeName, a);
    Value = found ? a->Value()->AsInteger() : 0;
    return found;
}

// The setters from here on create the node and its "V" attribute when needed, so the pointer is
// set once FindOrAddVAttribute returns. On a list without parent they throw EXMLInvalidOperation.
void TXMLNodeList::SetNodeVAttrString(const QByteArray& aNodeName, const QByteArray& Value)
{
    TXMLAttribute* a = nullptr;
    FindOrAddVAttribute(aNodeName, "V", a);
    a->Value()->SetAsString(Value);
}

void TXMLNodeList::SetNodeVAttrInteger(const QByteArray& aNodeName, std::int32_t Value)
{
    TXMLAttribute* a = nullptr;
    FindOrAddVAttribute(aNodeName, "V", a);
    a->Value()->SetAsInteger(Value);
}

void TXMLNodeList::SetNodeVAttrBool(const QByteArray& aNodeName, bool Value)
{
    TXMLAttribute* a = nullptr;
    FindOrAddVAttribute(aNodeName, "V", a);
    a->Value()->SetAsBoolean(Value);
}

void TXMLNodeList::SetNodeVAttrDateTime(const QByteArray& aNodeName, double Value)
{
    TXMLAttribute* a = nullptr;
    FindOrAddVAttribute(aNodeName, "V", a);
    a->Value()->SetAsDateTime(Value);
}

void TXMLNodeList::SetBinary(const QByteArray& aNodeName, const QByteArray& Value)
{
    TXMLAttribute* a = nullptr;
    FindOrAddVAttribute(aNodeName, "V", a);
    a->Value()->SetAsBinary(Value);
}

// ---------------------------------------------------------------------- TXMLNode

TXMLNode::TXMLNode(TXMLNode* AParent) : fNodes(this)
{
    if (AParent) {
        // Adding links this node to AParent and gives it the parent's options, level and adapter,
        // so it needs no adapter of its own.
        AParent->fNodes.Add(this);
        return;
    }
    // A node without parent is the top of a tree and owns the adapter that later children will
    // share.
    fOwnStringAdapter = std::make_unique<TStringAdapter>(
        TStringAdapter::IsCodingAvailable(QStringLiteral("UTF-8")) ? QStringLiteral("UTF-8") : QString(),
        nullptr);
    fStringAdapter = fOwnStringAdapter.get();
}

// Short way to append a child: it skips the checks of AttachChild and sets the fields directly.
// AParent must not be null. What AttachTo and SetOptions hand to a childless node has to be kept
// in step here.
TXMLNode::TXMLNode(TXMLNode* AParent, TReadChild)
    : fLevel(AParent->fLevel + 1), fStringAdapter(AParent->fStringAdapter), fParent(AParent), fNodes(this)
{
    // What AttachTo and SetOptions would give a node that has no children yet.
    if (AParent->fOptions)
        fOptions = AParent->fOptions;
    if (TXMLLibConfig* options = AParent->fNodes.fOptions) {
        fOptions = options;
        fValue.SetOptions(options);
        fNodes.fOptions = options;
    }
    AParent->fNodes.fNodes.push_back(this);
}

// Deep copy of a node and its subtree. ANewParent supplies just the level: the copy is not yet in
// that node's list and has no parent, so the caller must add it, as AddChilds does.
TXMLNode::TXMLNode(TXMLNode* ANewParent, const TXMLNode& AOriginalNode)
    : fOptions(AOriginalNode.fOptions), fName(AOriginalNode.fName),
      fLevel(ANewParent ? ANewParent->fLevel + 1 : 0), fNodes(this), fComments(&AOriginalNode.fComments)
{
    QString encoding = Text(AOriginalNode.EncodingID());
    if (!TStringAdapter::IsCodingAvailable(encoding))
        encoding =
            TStringAdapter::IsCodingAvailable(QStringLiteral("UTF-8")) ? QStringLiteral("UTF-8") : QString();
    fOwnStringAdapter =
        std::make_unique<TStringAdapter>(encoding, fOptions ? fOptions->StringAdapter() : nullptr);
    fStringAdapter = fOwnStringAdapter.get();
    fValue.Assign(&AOriginalNode.fValue);
    if (AOriginalNode.fAttributes && AOriginalNode.fAttributes->Count() > 0)
        OwnAttributes()->Assign(AOriginalNode.fAttributes.get());
    for (const TXMLNode* child : AOriginalNode.fNodes) {
        if (!child) {
            // Empty entries are copied too, so that children keep their index.
            fNodes.fNodes.push_back(nullptr);
            continue;
        }
        auto* copy = new TXMLNode(this, *child);
        fNodes.fNodes.push_back(copy);
        // Linking replaces the adapter that the child's copy made for itself with the one of this
        // node.
        copy->AttachTo(this);
    }
    // Passes the options to the value, the attributes and the whole copied subtree; null options
    // change nothing.
    SetOptions(fOptions);
}

TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName) : TXMLNode(AParent)
{
    // The delegated constructor is complete here, so if the name is refused the destructor runs
    // and takes the node out of AParent again.
    SetName(aName);
}

TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName, const QByteArray& aVAttributeValue)
    : TXMLNode(AParent, aName)
{
    // Attributes() throws for a node without parent whose options forbid attributes on the root.
    Attributes()->Add("V")->Value()->SetAsString(aVAttributeValue);
}

// Needed for string literals: without this overload a const char* would convert to bool rather
// than to QByteArray, and the attribute would become a truth value.
TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName, const char* aVAttributeValue)
    : TXMLNode(AParent, aName, QByteArray(aVAttributeValue))
{
}

TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName, std::int32_t aVAttributeValue)
    : TXMLNode(AParent, aName)
{
    Attributes()->Add("V")->Value()->SetAsInteger(aVAttributeValue);
}

TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName, bool aVAttributeValue)
    : TXMLNode(AParent, aName)
{
    Attributes()->Add("V")->Value()->SetAsBoolean(aVAttributeValue);
}

TXMLNode::TXMLNode(TXMLNode* AParent, const QByteArray& aName, double aVAttributeValue)
    : TXMLNode(AParent, aName)
{
    Attributes()->Add("V")->Value()->SetAsDouble(aVAttributeValue);
}

// A separate function, because a date is passed as double too and a constructor could not be told
// from the one for plain numbers.
TXMLNode* TXMLNode::CreateWithDateTime(TXMLNode* AParent, const QByteArray& aName, double aVAttributeValue)
{
    auto* node = new TXMLNode(AParent, aName);
    try {
        node->Attributes()->Add("V")->Value()->SetAsDateTime(aVAttributeValue);
    } catch (...) {
        // The destructor also removes the half-finished node from AParent.
        delete node;
        throw;
    }
    return node;
}

// Leaves the document first, then frees the children and finally leaves the parent's list. When
// the parent's list itself deletes the node, fParent is already null and the last step is skipped.
TXMLNode::~TXMLNode()
{
    ReleaseFromDocument();
    fNodes.Clear();
    if (fParent)
        fParent->fNodes.Extract(this);
}

void TXMLNode::ReleaseFromDocument()
{
    if (!fPI)
        return;
    // The library must forget this root, or it would keep a pointer to a node that moves elsewhere
    // or is being destroyed.
    if (TXMLLib* lib = fPI->Library(); lib && lib->Root() == this)
        lib->ForgetRoot();
    fPI = nullptr;
    fDTD = nullptr;
}

// Climbs from ANode's parent to the top, so a node is not its own ancestor, and null gives false.
bool TXMLNode::IsAncestorOf(const TXMLNode* ANode) const
{
    // A node without children cannot be above another, which spares the climb for freshly made
    // nodes.
    if (fNodes.fNodes.empty())
        return false;
    for (const TXMLNode* n = ANode ? ANode->fParent : nullptr; n; n = n->fParent)
        if (n == this)
            return true;
    return false;
}

char TXMLNode::Separator() const
{
    if (!fOptions)
        return '/';
    // ASCII is the same in the code page: the usual separator needs no conversion.
    const char16_t c = fOptions->NodePathSeparator.unicode();
    // A separator outside ASCII is converted to the byte encoding and just its first byte is used.
    return c < 128 ? char(c) : XMLLib::ByteText(QString(fOptions->NodePathSeparator)).at(0);
}

// Gives the names above this node, without its own: for "c" in "b" in the root "a" the result is
// "a/b". The root gets no separator in front because it has no parent.
QByteArray TXMLNode::Path() const
{
    QByteArray path;
    const char separator = Separator();
    for (const TXMLNode* n = fParent; n; n = n->fParent)
        path = n->fParent ? separator + n->fName + path : n->fName + path;
    return path;
}

void TXMLNode::SetName(const QByteArray& Value)
{
    // An unchanged name returns before the validity check.
    if (Value == fName)
        return;
    if (!IsValidNodeName(Value))
        throw EXMLNodeNameInvalid(
            XMLLib::WithLine(QStringLiteral("node name \"%1\" is invalid!").arg(Text(Value))));
    fName = Value;
}

bool TXMLNode::IsValidNodeName(const QByteArray& AName) const
{
    if (!fOptions || !fOptions->EnableNodeNameValidityCheck)
        return true;
    return IsValidTagName(AName);
}

// Accepts ASCII names that begin with a letter, ":" or "_" and go on with these, digits or "-".
// Names starting with "xml" in whatever letter case are refused. Surrounding blanks are ignored
// for the test, but SetName stores the name as given.
bool TXMLNode::IsValidTagName(const QByteArray& ATagName)
{
    const QByteArray name = XMLLib::TrimBlanks(ATagName);
    if (name.isEmpty() || name.left(3).toLower() == "xml")
        return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const char first = name[0];
    if (!(first == ':' || first == '_' || letter(first)))
        return false;
    bool hasLetter = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' || letter(c))
            hasLetter = true;
        else if (c != ':' && !(i > 0 && (c == '-' || (c >= '0' && c <= '9'))))
            return false;
    }
    // At least one letter or "_" is required: "_1" passes, ":1" does not.
    return hasLetter;
}

// Returns the text between the first pair of double quotes, or else of single quotes; without a
// pair the whole text comes back. Double quotes win even inside single ones: 'a"b"c' gives b.
QByteArray TXMLNode::ExtractQuoted(const QByteArray& AText)
{
    for (char quote : {'"', '\''}) {
        const qsizetype open = AText.indexOf(quote);
        const qsizetype close = open < 0 ? -1 : AText.indexOf(quote, open + 1);
        if (close >= 0)
            return AText.mid(open + 1, close - open - 1);
    }
    return AText;
}

void TXMLNode::SetParent(TXMLNode* Value)
{
    if (Value == fParent || Value == this)
        return;
    // Tested before anything is changed, so a refused move leaves the node where it was.
    if (Value && IsAncestorOf(Value))
        throw EXMLInvalidOperation(
            QStringLiteral("node \"%1\" can not be placed below itself!").arg(Text(fName)));
    ReleaseFromDocument();
    if (fParent) {
        fParent->fNodes.Extract(this);
        // AttachChild refuses a node that still has a parent, so the old link must be gone before
        // Add.
        Detach();
    }
    if (Value)
        Value->fNodes.Add(this);
    else
        UpdatePath();
}

void TXMLNode::AttachTo(TXMLNode* AParent)
{
    fParent = AParent;
    UpdatePath();
}

void TXMLNode::Detach()
{
    // A node on its own needs an adapter of its own: the tree's adapter stays with the tree.
    const TStringAdapter* shared = fStringAdapter;
    fOwnStringAdapter =
        std::make_unique<TStringAdapter>(shared ? shared->EncodingID().trimmed() : QStringLiteral("UTF-8"),
                                         fOptions ? fOptions->StringAdapter() : nullptr);
    fStringAdapter = fOwnStringAdapter.get();
    fParent = nullptr;
}

// Takes over options, level and adapter from the parent and then does the same for the children.
// The order matters, because each child reads the fields its parent has just set.
void TXMLNode::UpdatePath()
{
    if (fParent) {
        if (fParent->fOptions)
            fOptions = fParent->fOptions;
        fLevel = fParent->fLevel + 1;
        fStringAdapter = fParent->fStringAdapter;
        // Dropped after fStringAdapter was pointed at the parent's adapter, so it does not refer
        // to a deleted object.
        fOwnStringAdapter.reset();
    }
    for (TXMLNode* child : fNodes.fNodes)
        if (child)
            child->UpdatePath();
}

// AOptions must not be null; SetOptions filters that out. Children that share a replaced adapter
// still point at the old one afterwards, so UpdatePath has to follow.
void TXMLNode::ApplyOptions(TXMLLibConfig* AOptions)
{
    fOptions = AOptions;
    fValue.SetOptions(AOptions);
    if (fAttributes)
        fAttributes->SetOptions(AOptions);
    fNodes.fOptions = AOptions;
    if (fOwnStringAdapter && fOwnStringAdapter->Options() != AOptions->StringAdapter()) {
        // An adapter without options simply receives them. One that already has others is replaced
        // by a new adapter with the same encoding.
        if (!fOwnStringAdapter->Options())
            fOwnStringAdapter->SetOptions(AOptions->StringAdapter());
        else
            fOwnStringAdapter = std::make_unique<TStringAdapter>(fOwnStringAdapter->EncodingID().trimmed(),
                                                                 AOptions->StringAdapter());
        fStringAdapter = fOwnStringAdapter.get();
        if (fPI)
            fPI->SetStringAdapter(fStringAdapter);
    }
    for (TXMLNode* child : fNodes.fNodes)
        if (child)
            child->ApplyOptions(AOptions);
}

void TXMLNode::SetOptions(TXMLLibConfig* AOptions)
{
    if (!AOptions)
        return;
    ApplyOptions(AOptions);
    UpdatePath();
}

// A node without parent reports attributes just when its options allow them on the root, even if
// its list holds some.
bool TXMLNode::HasAttributes() const
{
    const bool allowed = fParent || (fOptions && fOptions->AllowAttrOnRootNode);
    return allowed && fAttributes && fAttributes->Count() > 0;
}

TXMLAttributeList* TXMLNode::Attributes() const
{
    if (!fParent && fLevel == 0 && fOptions && !fOptions->AllowAttrOnRootNode)
        throw EXMLInvalidOperation(QStringLiteral("Root node can not have attributes"));
    return OwnAttributes();
}

// Creates the list on first use, so nodes without attributes need none. Unlike Attributes(), it
// does not ask whether the root may have attributes.
TXMLAttributeList* TXMLNode::OwnAttributes() const
{
    if (!fAttributes) {
        auto* self = const_cast<TXMLNode*>(this);
        fAttributes = std::make_unique<TXMLAttributeList>(self);
    }
    return fAttributes.get();
}

QByteArray TXMLNode::EncodingID() const
{
    return fStringAdapter ? XMLLib::ByteText(fStringAdapter->EncodingID()) : QByteArray("UTF-8");
}

void TXMLNode::SetEncodingID(const QByteArray& Value)
{
    QString id = Text(Value);
    if (id.isEmpty() && TStringAdapter::IsCodingAvailable(QStringLiteral("UTF-8")))
        id = QStringLiteral("UTF-8");
    // The adapter is shared, so a change made at one node applies to the whole tree.
    fStringAdapter->SetEncodingID(id);
    if (fPI)
        fPI->SetStringAdapter(fStringAdapter);
}

// Walks a path below this node. For "a[1]/b", the first round looks for the second "a", the next
// one for "b" inside it. ASubIndex applies to the last segment alone; if it is negative, that
// segment may carry its own "[n]".
TXMLNode* TXMLNode::GetNode(const QByteArray& ANodeName, TXMLNodeHandling AMode, int ASubIndex)
{
    TXMLNode* node = this;
    QByteArray rest = ANodeName;
    for (;;) {
        const char separator = node->Separator();
        QByteArray segment;
        QByteArray next;
        int index = ASubIndex;
        if (rest.contains(separator)) {
            XMLLib::SplitFirstSegment(rest, separator, segment, next);
            index = -1;
            if (int bracket = -1; XMLLib::SplitPathIndex(segment, bracket)) {
                index = bracket;
                segment = XMLLib::StripPathIndex(segment);
            }
        } else {
            segment = rest;
        }
        TXMLNode* child = node->fNodes.GetNode(segment, index);
        if (!child) {
            switch (AMode) {
            case nhReturnNil:
                return nullptr;
            case nhRaiseException:
                // The message shows the part of the path that was still to be resolved.
                throw EXMLNodeNotFound(QStringLiteral("node \"%1\" not found!").arg(Text(rest)));
            case nhCreateNode:
                child = new TXMLNode(node);
                child->SetOptions(node->fOptions);
                // The index is dropped from the name: if "b[3]" is missing, one "b" is appended,
                // whatever number of them exists.
                child->SetName(XMLLib::StripPathIndex(segment));
                break;
            }
        }
        if (next.isEmpty())
            return child;
        node = child;
        rest = next;
    }
}

void TXMLNode::GetChilds(TXMLNodeList* AList, const QByteArray& AFilter, TFilterMode AFilterMode) const
{
    fNodes.GetFilteredList(AList, AFilter, AFilterMode);
}

bool TXMLNode::AddChilds(const TXMLNodeList* AChilds)
{
    if (!AChilds)
        return false;
    // Copy first: the list may be this node's own children.
    std::vector<TXMLNode*> copies;
    // Adding inside this loop would lengthen the list being read if it is this node's own.
    for (const TXMLNode* n : AChilds->fNodes)
        if (n)
            copies.push_back(new TXMLNode(this, *n));
    for (TXMLNode* copy : copies) {
        fNodes.Add(copy);
        copy->SetOptions(fOptions);
    }
    return true;
}

// Takes ownership of the list object and frees the one this node had.
void TXMLNode::AdoptAttributeList(TXMLAttributeList* AList)
{
    if (!AList || AList == fAttributes.get())
        return;
    // The former node must let go first, otherwise two nodes would own the list and both delete
    // it.
    if (TXMLNode* former = AList->fNode; former && former != this && former->fAttributes.get() == AList)
        (void)former->fAttributes.release(); // the former node makes a new list when it needs one
    fAttributes.reset(AList);
    AList->fNode = this;
    AList->SetOptions(fOptions);
}

// With asmOverwriteAttributes the list object itself changes hands and the caller must not free
// it. Otherwise its attributes are passed to Add one by one and the list stays with its owner.
void TXMLNode::SetAttributeList(TXMLAttributeList* AttributeList, TAttrSetMode AMode)
{
    if (!AttributeList || AttributeList == fAttributes.get())
        return;
    if (AMode == asmOverwriteAttributes) {
        AdoptAttributeList(AttributeList);
        return;
    }
    for (const TXMLAttribute* a : *AttributeList)
        OwnAttributes()->Add(a);
}

// Value is left untouched when the attribute is missing, unlike in the list's TryGet methods. On a
// root whose options forbid attributes the call throws.
bool TXMLNode::FindAnyAttribute(const QByteArray& aAttributeName, QByteArray& Value) const
{
    const TXMLAttributeList* list = Attributes();
    const int i = list->IndexOf(aAttributeName);
    if (i < 0)
        return false;
    Value = list->GetAttributeByIndex(i)->Value()->AsString();
    return true;
}
