// The XML form of records, rows and tables: one element per object named by
// its class, one element per persisted field with its kind and value as
// attributes, one element per table with its row count. It names every field,
// so a document stays readable when fields are missing or in another order.
#include "persistence/PersistentChanges.h"
#include "persistence/StreamClasses.h"
#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesSupport.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"
#include "platform/CodePage.h"
#include "platform/NumberFormat.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace StreamClassesSupport;

namespace {

// Input that cannot be taken for a field; the text is for the protocol entry
// (8-bit, system code page).
struct TRefusal
{
    QByteArray Text;
};

// Spare integers of the record form; they carry nothing worth a document.
bool IsSpareInteger(QByteArrayView Name)
{
    static const char* const spare[] = {"Integer1", "Integer2", "Integer3", "Integer4",
                                        "IntegerA", "IntegerB", "IntegerC", "IntegerD"};
    for (const char* name : spare)
        if (Name.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The TypeKind text of a field kind; empty for kinds written without a value.
QByteArray KindText(TTypeKind Kind)
{
    switch (Kind) {
    case tkInteger:
        return QByteArrayLiteral("integer");
    case tkEnumeration:
        return QByteArrayLiteral("enum");
    case tkFloat:
        return QByteArrayLiteral("float");
    case tkSet:
        return QByteArrayLiteral("set");
    case tkInt64:
        return QByteArrayLiteral("int64");
    default:
        return IsTextKind(Kind) ? QByteArrayLiteral("string") : QByteArray();
    }
}

// Declared class and field names are UTF-8; element names are 8-bit text.
QByteArray ElementName(const QByteArray& DeclaredName)
{
    // ASCII is the same in both: the usual name needs no wide copy.
    if (XMLLib::IsAscii(DeclaredName))
        return DeclaredName;
    return CodePage::UnicodeToAnsi(QString::fromUtf8(DeclaredName));
}

// A value quoted for a protocol entry, cut short when a document holds a long one.
QByteArray Quoted(const QByteArray& Text)
{
    constexpr qsizetype kShown = 40;
    return '"' + (Text.size() > kShown ? Text.left(kShown) + "..." : Text) + '"';
}

// The "V" (or "v") attribute of a field element; none when it has neither.
const TXMLValue* VValue(const TXMLNode& FieldElement)
{
    const TXMLAttributeList* list = FieldElement.Attributes();
    int i = list->IndexOf(QByteArrayLiteral("V"));
    if (i < 0)
        i = list->IndexOf(QByteArrayLiteral("v"));
    return i >= 0 ? list->GetAttributeByIndex(i)->Value() : nullptr;
}

// A missing or empty value reads as 0, as it always has; anything else must be
// a whole number the field can hold.
qint64 ReadOrd(const TFieldInfo& Field, const TXMLValue* Value)
{
    const QByteArray text = Value ? Value->AsString().trimmed() : QByteArray();
    if (text.isEmpty())
        return 0;
    std::int64_t ord = 0;
    if (!XMLLib::TextToInt64(text, ord))
        throw TRefusal{"V " + Quoted(text) + " ist keine ganze Zahl"};
    // An enumeration, yes/no included, is written as one of its ordinals. The
    // binary record takes any non-zero yes/no as true for older files; in a
    // document anything but 0 or 1 is damage.
    const bool enumOrdinal =
        Field.Kind != tkEnumeration || !Field.Enum || (ord >= 0 && ord < Field.Enum->Count());
    if (!enumOrdinal || !Field.Accessor().OrdInRange(ord))
        throw TRefusal{"Wert " + QByteArray::number(qint64(ord)) + " ausserhalb des Wertebereichs"};
    return ord;
}

double ReadFloat(const TXMLValue* Value)
{
    const QByteArray text = Value ? Value->AsString().trimmed() : QByteArray();
    if (text.isEmpty())
        return 0.0;
    // The written forms of the values that are no numbers.
    if (text.compare("NAN", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (text.compare("INF", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (text.compare("-INF", Qt::CaseInsensitive) == 0)
        return -std::numeric_limits<double>::infinity();
    const std::optional<double> number = Value->TryAsDouble();
    if (!number)
        throw TRefusal{"V " + Quoted(text) + " ist keine Zahl"};
    return *number;
}

// The n-th child element named Name. Declared names hold neither blanks nor a
// "[n]", so the path rules of the node list's look-up are not needed.
TXMLNode* ChildNamed(const TXMLNode& Element, const QByteArray& Name, int Occurrence = 0)
{
    const TXMLNodeList* children = Element.Nodes();
    for (TXMLNode* child : *children)
        if (child && XMLLib::SameNodeName(children->Options(), child->Name(), Name) && Occurrence-- == 0)
            return child;
    return nullptr;
}

// How many contained objects of each class an object's element has given out.
// An object holds few of them: a short list in place, not a hash.
using TOccurrences = QVarLengthArray<std::pair<QByteArray, int>, 4>;

// The element of a contained object: the n-th child named by its class for the
// n-th contained object of that class, as the writer put them in field order.
TXMLNode* ContainedElement(const TXMLNode& ObjectElement, const QByteArray& ClassName,
                           TOccurrences& Occurrences)
{
    const QByteArray name = ElementName(ClassName);
    auto it =
        std::find_if(Occurrences.begin(), Occurrences.end(), [&](const auto& o) { return o.first == name; });
    if (it == Occurrences.end()) {
        Occurrences.push_back({name, 0});
        it = Occurrences.end() - 1;
    }
    return ChildNamed(ObjectElement, name, it->second++);
}

// Appends the field elements (and contained objects) of Instance below its
// element. False when a contained object could not be written.
bool WriteFields(TPersistent* Instance, TXMLLib* XMLLib, TXMLNode* ObjectElement)
{
    const TXMLLibConfig& options = *XMLLib->Options();
    for (const TFieldInfo* field : Instance->ClassInfo().PersistedFields()) {
        if (IsSpareInteger(field->Name))
            continue;
        auto* fieldElement = new TXMLNode(ObjectElement, ElementName(field->Name));
        const TFieldAccessor& access = field->Accessor();
        if (field->Kind == tkClass) {
            TStreamableCollection* collection;
            TStreamableClass* streamable;
            switch (Classify(access.GetObject(*Instance), collection, streamable)) {
            case THeld::Collection:
                if (!collection->SaveToXML(XMLLib, ObjectElement))
                    return false;
                break;
            case THeld::Streamable:
                if (!streamable->SaveToXML(XMLLib, ObjectElement))
                    return false;
                break;
            default:
                break; // string lists, byte streams and other objects: the empty element only
            }
            continue;
        }
        const QByteArray kind = KindText(field->Kind);
        if (kind.isEmpty())
            continue;
        TXMLAttributeList* attributes = fieldElement->Attributes();
        attributes->Add(QByteArrayLiteral("TypeKind"))->Value()->SetAsString(kind);
        TXMLValue* value = attributes->Add(QByteArrayLiteral("V"))->Value();
        if (field->Kind == tkFloat)
            // Enough digits to read back the same double: dates keep their milliseconds.
            value->SetAsString(CodePage::UnicodeToAnsi(
                NumberFormat::FloatToStrExact(access.GetFloat(*Instance), options.FormatSettings)));
        else if (IsTextKind(field->Kind))
            value->SetAsString(access.GetAnsi(*Instance));
        else
            value->SetAsInt64(access.GetOrd(*Instance));
    }
    return true;
}

std::unique_ptr<TPendingRecord> ParseObject(TPersistent* Instance, TXMLLib* XMLLib,
                                            const TXMLNode& ObjectElement);

void ParseField(TPersistent* Instance, const TFieldInfo& Field, TXMLLib* XMLLib,
                const TXMLNode& ObjectElement, TOccurrences& Occurrences, TPendingRecord& Record)
{
    const TXMLNode* fieldElement = ChildNamed(ObjectElement, ElementName(Field.Name));
    if (!fieldElement)
        return; // not in the document: the field keeps its value
    TPendingValue value;
    value.Field = &Field;
    switch (Field.Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkInt64:
        value.Ord = ReadOrd(Field, VValue(*fieldElement));
        break;
    case tkFloat:
        value.Float = ReadFloat(VValue(*fieldElement));
        break;
    case tkClass: {
        TStreamableCollection* collection;
        TStreamableClass* streamable;
        switch (Classify(Field.Accessor().GetObject(*Instance), collection, streamable)) {
        case THeld::Collection: {
            TXMLNode* element = ContainedElement(ObjectElement, collection->ClassName(), Occurrences);
            if (!element)
                return;
            bool ok = false;
            value.Object = std::make_unique<TPendingObject>();
            value.Object->Collection = collection;
            value.Object->Rows = collection->ReadRowsFromXML(XMLLib, element, ok);
            if (!ok)
                throw EAlreadyReported();
            break;
        }
        case THeld::Streamable: {
            const TXMLNode* element = ContainedElement(ObjectElement, streamable->ClassName(), Occurrences);
            if (!element)
                return;
            value.Object = std::make_unique<TPendingObject>();
            value.Object->Nested = ParseObject(streamable, XMLLib, *element);
            break;
        }
        default:
            return;
        }
        break;
    }
    default: {
        if (!IsTextKind(Field.Kind))
            return;
        const TXMLValue* text = VValue(*fieldElement);
        value.Ansi = text ? text->AsString() : QByteArray();
        if (Field.Kind == tkUString)
            value.Text = CodePage::AnsiToUnicode(value.Ansi);
        break;
    }
    }
    Record.Values.push_back(std::move(value));
}

// Reads and checks every field before anything is stored.
std::unique_ptr<TPendingRecord> ParseObject(TPersistent* Instance, TXMLLib* XMLLib,
                                            const TXMLNode& ObjectElement)
{
    auto record = std::make_unique<TPendingRecord>();
    record->Target = Instance;
    TOccurrences occurrences;
    const std::vector<const TFieldInfo*>& fields = Instance->ClassInfo().PersistedFields();
    record->Values.reserve(fields.size());
    for (const TFieldInfo* field : fields) {
        const auto prefix = [&] {
            return "LoadStreamableClassFromXML... (ClassName = " + Instance->ClassName() +
                   ", Property = " + ElementName(field->Name) + ") ";
        };
        try {
            ParseField(Instance, *field, XMLLib, ObjectElement, occurrences, *record);
        } catch (const TRefusal& refusal) {
            Report(ptError, prefix() + refusal.Text);
            throw EAlreadyReported();
        } catch (const std::exception& e) {
            Report(ptException, prefix() + ExceptionText(e));
            throw EAlreadyReported();
        }
    }
    return record;
}

} // namespace

namespace StreamClasses {

bool SaveStreamableClassToXML(TPersistent* Instance, TXMLLib* XMLLib, TXMLNode* ParentNode)
{
    if (!Instance || !XMLLib || !ParentNode)
        return false;
    TXMLNode* element = nullptr;
    try {
        element = new TXMLNode(ParentNode, ElementName(Instance->ClassName()));
        if (WriteFields(Instance, XMLLib, element))
            return true;
    } catch (const std::exception& e) {
        Report(ptException,
               "SaveStreamableClassToXML... (" + Instance->ClassName() + ") " + ExceptionText(e));
    }
    // A half-written object is not left in the document.
    delete element;
    return false;
}

bool LoadStreamableClassFromXML(TPersistent* Instance, TXMLLib* XMLLib, TXMLNode* Node)
{
    if (!Instance || !XMLLib || !Node)
        return false;
    try {
        std::unique_ptr<TPendingRecord> record = ParseObject(Instance, XMLLib, *Node);
        Apply(*record);
        return true;
    } catch (const EAlreadyReported&) {
        return false;
    } catch (const std::exception& e) {
        Report(ptException,
               "LoadStreamableClassFromXML... (" + Instance->ClassName() + ") " + ExceptionText(e));
        return false;
    }
}

} // namespace StreamClasses

bool TStreamableClass::SaveToXML(TXMLLib* XMLLib, TXMLNode* ParentNode)
{
    if (SavingBlocked())
        return false;
    return StreamClasses::SaveStreamableClassToXML(this, XMLLib, ParentNode);
}

bool TStreamableClass::LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode)
{
    if (SavingBlocked())
        return false;
    return StreamClasses::LoadStreamableClassFromXML(this, XMLLib, RootNode);
}

bool TStreamableCollectionItem::SaveToXML(TXMLLib* XMLLib, TXMLNode* ParentNode)
{
    if (SavingBlocked())
        return false;
    return StreamClasses::SaveStreamableClassToXML(this, XMLLib, ParentNode);
}

bool TStreamableCollectionItem::LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode)
{
    PersistentChanges::Note();
    BeginUpdate();
    const bool result = StreamClasses::LoadStreamableClassFromXML(this, XMLLib, RootNode);
    EndUpdate();
    FChanged = false;
    return result;
}

bool TIDCollectionItem::LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode)
{
    const bool result = TStreamableCollectionItem::LoadFromXML(XMLLib, RootNode);
    if (FMadeForReading) {
        FMadeForReading = false;
        FillUnread();
    }
    return result;
}

bool TStreamableCollection::SaveToXML(TXMLLib* XMLLib, TXMLNode* RootNode)
{
    if (SavingBlocked() || !XMLLib || !RootNode)
        return false;
    TXMLNode* element = nullptr;
    try {
        element = new TXMLNode(RootNode, ElementName(ClassName()));
        element->Attributes()->Add(QByteArrayLiteral("count"))->Value()->SetAsInteger(Count());
        bool complete = true;
        for (auto& row : FItems) {
            if (!row->SaveToXML(XMLLib, element)) {
                complete = false;
                break;
            }
        }
        if (complete)
            return true;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".SaveToXML... " + ExceptionText(e));
    }
    delete element;
    return false;
}

TStreamableCollection::TRows TStreamableCollection::ReadRowsFromXML(TXMLLib* XMLLib, TXMLNode* CollectionNode,
                                                                    bool& Ok)
{
    Ok = false;
    TRows rows;
    try {
        const QByteArray rowName = ElementName(FItemClass.Name());
        const TXMLAttributeList* attributes = CollectionNode->Attributes();
        int index = attributes->IndexOf(QByteArrayLiteral("count"));
        if (index < 0)
            index = attributes->IndexOf(QByteArrayLiteral("Count"));
        if (index < 0)
            throw TRefusal{"Element " + CollectionNode->Name() + " ohne count"};
        const QByteArray text = attributes->GetAttributeByIndex(index)->Value()->AsString().trimmed();
        std::int64_t count = 0;
        if (!XMLLib::TextToInt64(text, count))
            throw TRefusal{"count " + Quoted(text) + " ist keine ganze Zahl"};
        // Every row needs its element: a larger count would make rows that
        // were never written, and a hostile one would take all memory.
        // The row elements in document order, found in one pass.
        std::vector<TXMLNode*> rowElements;
        const TXMLNodeList* children = CollectionNode->Nodes();
        for (TXMLNode* child : *children)
            if (child && XMLLib::SameNodeName(children->Options(), child->Name(), rowName))
                rowElements.push_back(child);
        const int elements = int(rowElements.size());
        if (count < 0 || count > elements)
            throw TRefusal{"Zeilenanzahl " + QByteArray::number(qint64(count)) + " passt nicht zu " +
                           QByteArray::number(elements) + " Elementen " + rowName};
        rows.reserve(size_t(count));
        for (int i = 0; i < int(count); ++i) {
            std::unique_ptr<TPersistent> created;
            {
                // Its identifiers come from the element, or are made after it.
                TRowForReading forReading;
                created = FItemClass.Create(this);
            }
            auto* row = dynamic_cast<TStreamableCollectionItem*>(created.get());
            if (!row)
                throw std::runtime_error("keine Zeile erzeugt");
            created.release();
            rows.emplace_back(row);
            Adopt(row);
            if (!row->LoadFromXML(XMLLib, rowElements[size_t(i)]))
                return {}; // the row has reported its element
        }
        Ok = true;
        return rows;
    } catch (const TRefusal& refusal) {
        Report(ptError, ClassName() + ".LoadFromXML... " + refusal.Text);
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromXML... " + ExceptionText(e));
    }
    return {};
}

bool TStreamableCollection::LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode)
{
    if (!XMLLib || !RootNode)
        return false;
    try {
        const QByteArray name = ElementName(ClassName());
        TXMLNode* element = ChildNamed(*RootNode, name);
        if (!element) {
            // A document without the table does not empty it.
            Report(ptError, ClassName() + ".LoadFromXML... kein Element " + name);
            return false;
        }
        bool ok = false;
        TRows rows = ReadRowsFromXML(XMLLib, element, ok);
        if (!ok)
            return false;
        ReplaceRows(std::move(rows));
        return true;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromXML... " + ExceptionText(e));
        return false;
    }
}
