/*
 * Converts between what a row stores and what the user sees or types, guided by field definitions
 * matched to the row's values by position alone. A row may be shorter or longer than the field
 * list, and the code allows for both. Reading goes through GetValue, on which DisplayValues and
 * IncDecInteger build. Writing goes through PutValue, which FillDefaultValues, EnterValues and
 * IncDecInteger share, so OnChangeValue gets to see these writes too.
 * ConvertInputStringToSaveString returns the text to store but stores nothing itself. The
 * remaining code lists the persisted members of the classes and writes the definitions as XML.
 */
#include "persistence/UserColumnFieldsUtils.h"

#include "core/DateTimeUtils.h"
#include "core/FormatUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "persistence/XMLLibNode.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FloatFormat.h"
#include "platform/NumberFormat.h"

#include <QMetaObject>
#include <QVariant>

#include <exception>
#include <stdexcept>

namespace UserColumnFieldsUtils {

// The names stand in the order of TUserColumnFieldType, uftNone to uftBitmap, so a new enum value
// needs its name at the same position. 3 (uftFloat) gives "Dezimalzahl"; -1 and 10 lie outside the
// ten names.
QString UserColumnFieldTypeName(int FieldType)
{
    static const char* const names[] = {"(nicht definiert)", "Text",  "Ganzzahl", "Dezimalzahl", "Währung",
                                        "Ja-Nein",           "Datum", "Uhrzeit",  "Auflistung",  "Bild"};
    return FieldType >= 0 && FieldType < int(std::size(names)) ? QString::fromUtf8(names[FieldType])
                                                               : QString();
}

// Indexed by TCellHelpComponent in the same way: 3 (chcKonten) gives "Konten", and 6 gives an
// empty string.
QString CellHelpComponentName(int Component)
{
    static const char* const names[] = {"keine", "Datum", "Zahl", "Konten", "Manuell", "Adressen"};
    return Component >= 0 && Component < int(std::size(names)) ? QString::fromUtf8(names[Component])
                                                               : QString();
}

} // namespace UserColumnFieldsUtils

// ---------------------------------------------------------------------------

TUserItem::TUserItem(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

TUserItem::~TUserItem() = default;

QUORVEX_FIELDS(TUserItem)
{
    return {QUORVEX_PROPERTY_FIELD(TUserItem, ItemText)};
}

TUserItems::TUserItems(TCustomUserColumnField* Owner)
{
    Parent = Owner;
}

TUserItems::~TUserItems() = default;

QUORVEX_FIELDS(TUserItems)
{
    return {};
}

TCustomUserColumnField* TUserItems::Field() const
{
    // Null when the list was made without an owner or its parent is not a field, so callers have
    // to test the result.
    return dynamic_cast<TCustomUserColumnField*>(Parent);
}

// The IDs are compared byte for byte, so case counts. GetValue relies on this to turn the stored
// ID of a uftCombo field into its text.
QString TUserItems::ItemTextOfID(const QByteArray& aID) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->ID() == aID)
            return GetItem(i)->ItemText();
    return {};
}

QString TUserItems::ToString() const
{
    QString text;
    for (int i = 0; i < Count(); ++i) {
        const TUserItem* item = GetItem(i);
        // An entry "Rot" with ID "5" and image index 2 becomes "Rot|5|2;". The closing semicolon
        // follows the last entry as well.
        text += item->ItemText() + u'|' + QString::fromLatin1(item->ID()) + u'|' +
                QString::number(item->ImageIndex()) + u';';
    }
    return text;
}

// ---------------------------------------------------------------------------

TCustomUserColumnField::TCustomUserColumnField(TStreamableCollection* Collection)
    : TStreamableCollectionItem(Collection), FUserItems(std::make_unique<TUserItems>(this))
{
    // These defaults are written straight to the members, before the OnChange handler of the
    // drop-down list is connected below. That handler captures this, which holds because the field
    // owns FUserItems.
    FShowInList = true;
    FShowInForm = true;
    FCanGrouping = true;
    FColumnWidht = 90;
    FWidth_weg = 90;
    // Each new field starts with a GUID of its own. ToXML does not write it, so it travels with
    // the persisted members alone.
    FGUID = QString::fromLatin1(WMisc::NewGUIDText());
    // A change of the drop-down entries is a change of the field.
    FUserItems->OnChange = [this](TPersistent*) { Change(); };
}

TCustomUserColumnField::~TCustomUserColumnField() = default;

QUORVEX_FIELDS(TCustomUserColumnField)
{
    // A member missing here is not part of the persisted fields; IsNew is such a run-time flag.
    // UserItems is named through Field because it is a plain owning pointer and not a
    // QUORVEX_PROPERTY.
    return {
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, Name),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, Description),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, UserColumnFieldType),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ShowInList),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ShowInForm),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, Alignment),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, Disabled),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ReadOnly),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, NoSort),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, TabOrder),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, GUID),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ColumnWidht),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ColumnPosition),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, DefaultValue),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, CellHelpComponent),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, CanGrouping),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, DisplayFormat),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ShowOnlyNonZerro),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, ShowSum),
        Field("UserItems", &TCustomUserColumnField::FUserItems),
        QUORVEX_PROPERTY_FIELD(TCustomUserColumnField, Width_weg),
    };
}

// Null when the field sits in no collection or in one of another type.
TCustomUserColumnFields* TCustomUserColumnField::Parent() const
{
    return dynamic_cast<TCustomUserColumnFields*>(Collection());
}

bool TCustomUserColumnField::ToXML(TXMLNode* XMLParentNode) const
{
    // The helpers below create their nodes with this element as parent and keep no pointer to
    // them. The order of the calls is the order of the child elements.
    auto* field = new TXMLNode(XMLParentNode, "UserField");
    auto text = [field](const char* name, const QString& value) {
        // Node values are byte strings, so texts go through the ANSI code page here, while numbers
        // and flags use the node's own typed constructors.
        new TXMLNode(field, name, CodePage::UnicodeToAnsi(value));
    };
    auto number = [field](const char* name, qint32 value) { new TXMLNode(field, name, std::int32_t(value)); };
    auto flag = [field](const char* name, bool value) { new TXMLNode(field, name, value); };
    text("Name", FName);
    text("Description", FDescription);
    number("FieldType", FUserColumnFieldType);
    flag("ShowInList", FShowInList);
    flag("ShowInForm", FShowInForm);
    number("Alignment", FAlignment);
    flag("Disabled", FDisabled);
    flag("ReadOnly", FReadOnly);
    flag("NoSort", FNoSort);
    number("TabOrder", FTabOrder);
    number("ColumnWidht", FColumnWidht);
    number("ColumnPosition", FColumnPosition);
    text("DefaultValue", FDefaultValue);
    flag("CanGrouping", FCanGrouping);
    text("DisplayFormat", FDisplayFormat);
    // The element is called "ShowIfNonZerro" although the property is ShowOnlyNonZerro. Whoever
    // reads this XML has to look for the element name as it is written here.
    flag("ShowIfNonZerro", FShowOnlyNonZerro);
    flag("ShowSum", FShowSum);
    return true;
}

// ---------------------------------------------------------------------------

TUserColumnValue::TUserColumnValue(TStreamableCollection* Collection) : TStreamableCollectionItem(Collection)
{
}

TUserColumnValue::~TUserColumnValue() = default;

QUORVEX_FIELDS(TUserColumnValue)
{
    // FieldType is left out of the list, so it is not persisted with the value.
    return {QUORVEX_PROPERTY_FIELD(TUserColumnValue, ColumnValue)};
}

TUserColumnValues::TUserColumnValues(TPersistent* Owner)
{
    Parent = Owner;
}

TUserColumnValues::~TUserColumnValues() = default;

QUORVEX_FIELDS(TUserColumnValues)
{
    return {};
}

// Joins the stored texts without looking at the field definitions, so a list field shows its ID
// here; DisplayValues gives the display texts. Two values "a" and "b" yield "a|b|", which
// EnterValues would split into three parts, the last one empty.
QString TUserColumnValues::ToString(const QString& Delimiter) const
{
    const QString delimiter = Delimiter.isEmpty() ? QStringLiteral("|") : Delimiter;
    QString text;
    for (int i = 0; i < Count(); ++i)
        text += GetItem(i)->ColumnValue() + delimiter;
    return text;
}

// ---------------------------------------------------------------------------

namespace {

// Guards the static_casts in Add, GetItem and ItemOrNone: they are valid because the collection's
// item class is TCustomUserColumnField or derived from it. An unrelated class is replaced by
// TCustomUserColumnField without an error.
const TClassInfo& FieldClass(const TClassInfo& ItemClass)
{
    return ItemClass.InheritsFrom(TCustomUserColumnField::StaticClassInfo())
               ? ItemClass
               : TCustomUserColumnField::StaticClassInfo();
}

} // namespace

TCustomUserColumnFields::TCustomUserColumnFields(const TClassInfo& ItemClass)
    : TStreamableCollection(FieldClass(ItemClass))
{
}

TCustomUserColumnFields::~TCustomUserColumnFields() = default;

QUORVEX_FIELDS(TCustomUserColumnFields)
{
    return {
        Event("OnChangeValue"),
        Event("OnNewField"),
        Event("OnBeforeDelete"),
        Event("OnAfterDelete"),
        Event("OnChangeName"),
        Event("OnChangeType"),
        Event("OnChangeDisplayFormat"),
        Event("OnChangeShowInList"),
        Event("OnChangeShowInForm"),
        Event("OnChangeAlignment"),
        Event("OnChangeDisabled"),
        Event("OnChangeReadOnly"),
        Event("OnChangeDropDownList"),
        Event("OnFillDropDownList"),
        Event("OnFillDropDownListWithApplicationValues"),
    };
}

TCustomUserColumnField* TCustomUserColumnFields::Add()
{
    return static_cast<TCustomUserColumnField*>(TStreamableCollection::Add());
}

TCustomUserColumnField* TCustomUserColumnFields::GetItem(int Index) const
{
    return static_cast<TCustomUserColumnField*>(TStreamableCollection::GetItem(Index));
}

void TCustomUserColumnFields::DeleteAndFire(int Index)
{
    // The field still exists at this point, so the handler can read it through Index.
    // OnAfterDelete gets no index because the field is gone by then.
    if (OnBeforeDelete)
        OnBeforeDelete(this, Index);
    // Later fields move down by one, but no row is touched here. With three fields, deleting field
    // 1 makes field 2 the new field 1, so keeping the rows' values in step is left to the
    // handlers.
    Delete(Index);
    if (OnAfterDelete)
        OnAfterDelete(this);
}

int TCustomUserColumnFields::IndexOfName(const QString& aName) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Name().compare(aName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TCustomUserColumnFields::CheckFieldName(const TCustomUserColumnField* aUserColumnField) const
{
    if (!aUserColumnField || aUserColumnField->Name().isEmpty())
        return false;
    // Counting instead of stopping at the first match is what reveals duplicates. A field in the
    // list with a unique name gives 1, and two fields "Farbe" and "FARBE" give 2 and so false. A
    // field outside the list whose name nobody uses gives 0, which is false too.
    int found = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Name().compare(aUserColumnField->Name(), Qt::CaseInsensitive) == 0)
            ++found;
    return found == 1;
}

// Checks against the length of the row, not against the number of fields, because a row is grown
// by PutValue when a value is written and may have fewer entries.
bool TCustomUserColumnFields::CheckRange(const TUserColumnValues* UserColumnValues, int Index)
{
    return UserColumnValues && Index >= 0 && Index < UserColumnValues->Count();
}

TCellHelpComponent TCustomUserColumnFields::GetCellHelpComponent(int aCol) const
{
    const TCustomUserColumnField* field = ItemOrNone(aCol);
    return field ? field->CellHelpComponent() : chcNone;
}

QString TCustomUserColumnFields::GetValue(const TUserColumnValues* UserColumnValues, int Index) const
{
    if (!CheckRange(UserColumnValues, Index))
        return {};
    QString text = UserColumnValues->GetItem(Index)->ColumnValue();
    const TCustomUserColumnField* field = ItemOrNone(Index);
    // A value beyond the last field has no type or format to apply and is returned as stored.
    // Empty texts also leave here, so the number and list rules below do not see them.
    if (!field || text.isEmpty())
        return text;
    try {
        switch (field->UserColumnFieldType()) {
        case uftInteger:
        case uftFloat: {
            // Without a format or the zero rule the text is shown as stored,
            // whatever it holds.
            if (field->DisplayFormat().isEmpty() && !field->ShowOnlyNonZerro())
                break;
            // The result is empty when the text is no number. With no format set that is accepted
            // and the text stays as it is; with a format it is raised as an error and logged
            // below. So "abc" is displayed as "abc" either way.
            const auto value = NumberFormat::TryStrToFloat(text);
            if (!value && field->DisplayFormat().isEmpty())
                break;
            if (!value)
                throw std::runtime_error(
                    QStringLiteral("\"%1\" ist keine gültige Zahl").arg(text).toStdString());
            if (!field->DisplayFormat().isEmpty())
                text = FloatFormat::FormatFloat(field->DisplayFormat(), *value);
            // The test uses the parsed number and not the formatted text, so a zero is hidden
            // whatever the display pattern makes of it. A value such as 0.001 stays visible even
            // if the pattern rounds it to zero.
            if (field->ShowOnlyNonZerro() && *value == 0)
                text.clear();
            break;
        }
        case uftCombo:
            // An ID without an entry in the list gives an empty display text, not the ID itself.
            text = field->UserItems()->ItemTextOfID(CodePage::UnicodeToAnsi(text));
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // A bad value must not stop the display of a whole row, so the error goes to the log. The
        // failing calls throw before their result is assigned, so text still holds the stored
        // value and is returned.
        ProtocolManager->SendToMainThread(ptException, QStringLiteral("TUserColumnFields.GetValue... ") +
                                                           QString::fromUtf8(e.what()));
    }
    return text;
}

void TCustomUserColumnFields::OnUserFieldsOnMouseDown(QObject* Sender)
{
    // The controls are widgets of the client; this layer knows them as objects.
    if (Sender && Sender->isWidgetType())
        QMetaObject::invokeMethod(Sender, "setFocus");
}

void TCustomUserColumnFields::OnUserFieldsOnKeyDown(QObject* Sender, int& Key) const
{
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return;
    // Cleared before the sender is examined, so Enter is swallowed for controls of every kind, not
    // just for edit boxes.
    Key = 0;
    if (!Sender || !Sender->inherits("QLineEdit"))
        return;
    bool isIndex = false;
    // A control without a "Tag" property converts to 0, which would be the position of the first
    // field. The flag tells the two cases apart.
    const int index = Sender->property("Tag").toInt(&isIndex);
    if (isIndex && GetCellHelpComponent(index) == chcKonten)
        QMetaObject::invokeMethod(Sender, "clear");
}

void TCustomUserColumnFields::PutValue(int UnknownIndex, TUserColumnValues* UserColumnValues, int Index,
                                       const QString& Value)
{
    // The upper limit keeps one wrong index from filling a row with countless empty values. Index
    // 9999 is still accepted and makes a row of 10000 values.
    if (!UserColumnValues || Index < 0 || Index > MaxValueIndex) {
        StringsAndCharsUtils::Beep();
        return;
    }
    try {
        // Positions up to Index are filled with new values first: writing index 4 into a row of
        // two adds three. The row keeps this length even when the handler then refuses the value.
        while (UserColumnValues->Count() <= Index)
            UserColumnValues->Add();
        QString text = Value;
        bool canChange = true;
        // The handler receives text and canChange by reference, so it can correct the text or veto
        // it. Without a handler the value is stored unchanged. UnknownIndex is merely passed
        // through.
        if (OnChangeValue)
            OnChangeValue(UnknownIndex, Index, text, canChange);
        if (canChange)
            UserColumnValues->GetItem(Index)->SetColumnValue(text);
    } catch (...) {
        StringsAndCharsUtils::Beep();
    }
}

// Input that cannot be read does not raise an error here: numbers become 0, dates and times become
// empty, and a boolean becomes NoText. Types without a case, such as uftInteger and uftCombo, keep
// the input as typed.
QString TCustomUserColumnFields::ConvertInputStringToSaveString(int Index, const QString& InputString) const
{
    const TCustomUserColumnField* field = ItemOrNone(Index);
    if (!field)
        return InputString;
    const QString& pattern = field->DisplayFormat();
    switch (field->UserColumnFieldType()) {
    case uftFloat:
        return FormatUtils::FloatToTextDigits(0, 10, true, FormatUtils::TextToFloatDef(InputString, 0));
    case uftCurrency:
        return FormatUtils::FloatToTextDigits(0, 10, true, FormatUtils::CurrencyTextToFloat(InputString, 0));
    case uftBoolean: {
        QChar first = InputString.isEmpty() ? QChar() : InputString.at(0);
        // Just a to z need raising, since the accepted letters are plain ASCII. "ja" and "yes"
        // give YesText, as does "1"; "true" gives NoText, and so does empty input through the null
        // QChar.
        if (first >= u'a' && first <= u'z')
            first = first.toUpper();
        return first == u'1' || first == u'J' || first == u'Y' ? StringsAndCharsUtils::YesText
                                                               : StringsAndCharsUtils::NoText;
    }
    case uftDate: {
        if (InputString.isEmpty())
            return {};
        // Short input is completed only for fields without a pattern of their own. With a pattern,
        // the typed text has to be a full date already, and the pattern shapes the result, not the
        // parsing.
        const QString typed = pattern.isEmpty() ? DateTimeUtils::CompleteDateText(InputString) : InputString;
        const auto date = DateFormat::TryStrToDate(typed);
        if (!date)
            return {};
        return pattern.isEmpty() ? DateFormat::DateToStr(*date) : DateFormat::FormatDateTime(pattern, *date);
    }
    case uftTime: {
        if (InputString.isEmpty())
            return {};
        const auto time = DateFormat::TryStrToTime(InputString);
        if (!time)
            return {};
        return pattern.isEmpty() ? DateFormat::TimeToStr(*time) : DateFormat::FormatDateTime(pattern, *time);
    }
    default:
        return InputString;
    }
}

void TCustomUserColumnFields::FillDefaultValues(int UnknownIndex, TUserColumnValues* UserColumnValues)
{
    // A default is passed on without ConvertInputStringToSaveString, so it has to be in stored
    // form: for a uftCombo field the entry's ID, not its text. It replaces whatever the row holds
    // at that position.
    for (int i = 0; i < Count(); ++i)
        if (!GetItem(i)->DefaultValue().isEmpty())
            PutValue(UnknownIndex, UserColumnValues, i, GetItem(i)->DefaultValue());
}

QString TCustomUserColumnFields::DisplayValues(const TUserColumnValues* UserColumnValues,
                                               QChar Delimiter) const
{
    if (!UserColumnValues)
        return {};
    QString text;
    for (int i = 0; i < UserColumnValues->Count(); ++i)
        text += GetValue(UserColumnValues, i) + Delimiter;
    // The loop ends each value with the delimiter, so "a" and "b" arrive here as "a;b;" for a
    // semicolon.
    return StringsAndCharsUtils::CutTrailingChar(text, Delimiter);
}

void TCustomUserColumnFields::EnterValues(TUserColumnValues* UserColumnValues, const QString& Values,
                                          QChar Delimiter)
{
    // An empty string splits into one empty part, so it still writes an empty text to position 0.
    // Values behind the last part stay: two parts leave positions 2 and up of a longer row alone.
    const QStringList parts = Values.split(Delimiter);
    for (int i = 0; i < parts.size(); ++i)
        PutValue(-1, UserColumnValues, i, parts[i]);
}

void TCustomUserColumnFields::IncDecInteger(TUserColumnValues* UserColumnValues, int UnknownIndex, int Index,
                                            QObject* aTv, QChar Key)
{
    // Text that is empty or no integer counts as 0, so "+" then stores 1 and another key stores
    // -1.
    const int value = FormatUtils::TextToIntDef(GetValue(UserColumnValues, Index), 0);
    PutValue(UnknownIndex, UserColumnValues, Index, QString::number(Key == u'+' ? value + 1 : value - 1));
    // aTv is known here as a plain QObject, so the method is looked up by name first; objects
    // without an "update()" are skipped.
    if (aTv && aTv->metaObject()->indexOfMethod("update()") >= 0)
        QMetaObject::invokeMethod(aTv, "update");
}

bool TCustomUserColumnFields::ToXML(TXMLNode* XMLParentNode) const
{
    auto* fields = new TXMLNode(XMLParentNode, "UserFields");
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->ToXML(fields);
    return true;
}
