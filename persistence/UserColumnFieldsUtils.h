#pragma once
// User-defined columns: fields a user adds to a list at run time. The field
// definitions are a persisted table (TCustomUserColumnFields); each row of the
// list keeps its values for them as a table of texts (TUserColumnValues), value
// i belonging to field i. The definitions turn typed input into stored text,
// stored text into display text, fill defaults and write themselves as XML.
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TXMLNode;
class TCustomUserColumnField;
class TCustomUserColumnFields;

QUORVEX_ENUM(TUserColumnFieldType, uftNone, uftString, uftInteger, uftFloat, uftCurrency, uftBoolean, uftDate,
             uftTime, uftCombo, uftBitmap);
// The kind of input help of a cell.
QUORVEX_ENUM(TCellHelpComponent, chcNone, chcDate, chcNumber, chcKonten, chcManuell, chcAdressen);
QUORVEX_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);

namespace UserColumnFieldsUtils {

// "(nicht definiert)", "Text", "Ganzzahl" ...; empty for a value out of range.
QString UserColumnFieldTypeName(int FieldType);
// "keine", "Datum", "Zahl", "Konten", "Manuell", "Adressen".
QString CellHelpComponentName(int Component);

} // namespace UserColumnFieldsUtils

// One drop-down entry of a list field; a stored value is the entry's ID.
class TUserItem : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TUserItem, TVisibleCollectionItem);

public:
    explicit TUserItem(TStreamableCollection* Collection);
    ~TUserItem() override;

    QUORVEX_PROPERTY(QString, ItemText);
};

class TUserItems : public TTypedCollection<TUserItem>
{
    QUORVEX_CLASS(TUserItems, TTypedCollection<TUserItem>);

public:
    explicit TUserItems(TCustomUserColumnField* Owner = nullptr);
    ~TUserItems() override;

    TCustomUserColumnField* Field() const;
    // The text of the first entry whose ID equals aID exactly; empty if none.
    QString ItemTextOfID(const QByteArray& aID) const;
    // "ItemText|ID|ImageIndex;" for every entry.
    QString ToString() const;
};

class TCustomUserColumnField : public TStreamableCollectionItem
{
    QUORVEX_CLASS(TCustomUserColumnField, TStreamableCollectionItem);

public:
    explicit TCustomUserColumnField(TStreamableCollection* Collection);
    ~TCustomUserColumnField() override;

    TCustomUserColumnFields* Parent() const;
    // Adds the element "UserField" with one child per setting under the node.
    bool ToXML(TXMLNode* XMLParentNode) const;

    QUORVEX_PROPERTY(QString, Name);
    QUORVEX_PROPERTY(QString, Description);
    QUORVEX_PROPERTY(TUserColumnFieldType, UserColumnFieldType);
    QUORVEX_PROPERTY(bool, ShowInList);
    QUORVEX_PROPERTY(bool, ShowInForm);
    QUORVEX_PROPERTY(TAlignment, Alignment);
    QUORVEX_PROPERTY(bool, Disabled);
    QUORVEX_PROPERTY(bool, ReadOnly);
    QUORVEX_PROPERTY(bool, NoSort);
    QUORVEX_PROPERTY(qint32, TabOrder);
    QUORVEX_PROPERTY(QString, GUID);
    QUORVEX_PROPERTY(qint32, ColumnWidht);
    QUORVEX_PROPERTY(qint32, ColumnPosition);
    QUORVEX_PROPERTY(QString, DefaultValue);
    QUORVEX_PROPERTY(TCellHelpComponent, CellHelpComponent);
    QUORVEX_PROPERTY(bool, CanGrouping);
    QUORVEX_PROPERTY(QString, DisplayFormat);
    QUORVEX_PROPERTY(bool, ShowOnlyNonZerro);
    QUORVEX_PROPERTY(bool, ShowSum);

public:
    TUserItems* UserItems() const { return FUserItems.get(); }
    QUORVEX_PROPERTY(qint32, Width_weg);

public:
    bool IsNew = false;

private:
    std::unique_ptr<TUserItems> FUserItems;
};

// One stored text of a row.
class TUserColumnValue : public TStreamableCollectionItem
{
    QUORVEX_CLASS(TUserColumnValue, TStreamableCollectionItem);

public:
    explicit TUserColumnValue(TStreamableCollection* Collection);
    ~TUserColumnValue() override;

    QUORVEX_PROPERTY(QString, ColumnValue);

public:
    // Kept with the value; nothing reads it.
    TUserColumnFieldType FieldType = uftNone;
};

using TUserColumnValuesBase = TTypedCollection<TUserColumnValue, TStreamableCollection>;

// A row's values, by field position.
class TUserColumnValues : public TUserColumnValuesBase
{
    QUORVEX_CLASS(TUserColumnValues, TUserColumnValuesBase);

public:
    explicit TUserColumnValues(TPersistent* Owner = nullptr);
    ~TUserColumnValues() override;

    // Every value followed by the delimiter ("|" when it is empty).
    QString ToString(const QString& Delimiter) const;
};

class TCustomUserColumnFields : public TStreamableCollection
{
    QUORVEX_CLASS(TCustomUserColumnFields, TStreamableCollection);

public:
    // Values beyond this position are refused instead of growing a row to it.
    static constexpr int MaxValueIndex = 9999;

    // ItemClass: TCustomUserColumnField or a class derived from it.
    explicit TCustomUserColumnFields(const TClassInfo& ItemClass = TCustomUserColumnField::StaticClassInfo());
    ~TCustomUserColumnFields() override;

    // A new field with the defaults at the end; reports the change.
    TCustomUserColumnField* Add();
    TCustomUserColumnField* GetItem(int Index) const;
    TCustomUserColumnField* ItemOrNone(int Index) const
    {
        return static_cast<TCustomUserColumnField*>(TStreamableCollection::ItemOrNone(Index));
    }

    // Fires OnBeforeDelete, deletes and reports the change, fires OnAfterDelete.
    void DeleteAndFire(int Index);
    // The first field with that name, ignoring case; -1 if none.
    int IndexOfName(const QString& aName) const;
    // False for an empty name; else whether exactly one field of the list has
    // the name (ignoring case), the field itself counted when it belongs to it.
    bool CheckFieldName(const TCustomUserColumnField* aUserColumnField) const;
    static bool CheckRange(const TUserColumnValues* UserColumnValues, int Index);
    TCellHelpComponent GetCellHelpComponent(int aCol) const;

    // The display text of value Index: numbers in the field's display pattern
    // (zero shown empty with ShowOnlyNonZerro), list fields as their entry's
    // text. Empty for a position the row does not have.
    QString GetValue(const TUserColumnValues* UserColumnValues, int Index) const;
    // Grows the row to hold Index, lets OnChangeValue check and change the text
    // and stores it. Anything that fails beeps.
    void PutValue(int UnknownIndex, TUserColumnValues* UserColumnValues, int Index, const QString& Value);
    // The text stored for typed input into field Index.
    QString ConvertInputStringToSaveString(int Index, const QString& InputString) const;
    // Puts every non-empty default into its field's position.
    void FillDefaultValues(int UnknownIndex, TUserColumnValues* UserColumnValues);
    // The display texts joined by the delimiter.
    QString DisplayValues(const TUserColumnValues* UserColumnValues, QChar Delimiter) const;
    // Stores the parts of Values (split at the delimiter, empty parts kept) as
    // they are, part i at position i.
    void EnterValues(TUserColumnValues* UserColumnValues, const QString& Values, QChar Delimiter);
    // Value Index plus one ("+") or minus one (any other key); then asks aTv,
    // when given, to repaint ("update").
    void IncDecInteger(TUserColumnValues* UserColumnValues, int UnknownIndex, int Index, QObject* aTv,
                       QChar Key);
    // Handlers of the input controls of a form's user fields. A click gives
    // the control the input focus. Enter is swallowed (Key 0) and empties an
    // edit box whose "Tag" property is the position of an account-list field.
    static void OnUserFieldsOnMouseDown(QObject* Sender);
    void OnUserFieldsOnKeyDown(QObject* Sender, int& Key) const;
    // Adds the element "UserFields" with one "UserField" per field.
    bool ToXML(TXMLNode* XMLParentNode) const;

    std::function<void(int UnknownIndex, int Index, QString& NewValue, bool& CanChange)> OnChangeValue;
    std::function<void(TCustomUserColumnFields* Sender, int NewIndex)> OnNewField;
    std::function<void(TCustomUserColumnFields* Sender, int DeleteIndex)> OnBeforeDelete;
    std::function<void(TCustomUserColumnFields* Sender)> OnAfterDelete;
    std::function<void(TCustomUserColumnFields* Sender, int Index, const QString& OldName,
                       const QString& NewName)>
        OnChangeName;
    std::function<void(TCustomUserColumnFields* Sender, int Index, TUserColumnFieldType OldType,
                       TUserColumnFieldType NewType)>
        OnChangeType;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeDisplayFormat;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeShowInList;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeShowInForm;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeAlignment;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeDisabled;
    std::function<void(TCustomUserColumnFields* Sender, int Index)> OnChangeReadOnly;
    std::function<void(TCustomUserColumnFields* Sender, int Index, TCellHelpComponent Component)>
        OnChangeDropDownList;
    std::function<void(TCustomUserColumnFields* Sender, int Index, int UnknownIndex, QString& List)>
        OnFillDropDownList;
    std::function<void(TCustomUserColumnFields* Sender, int Index, QObject* aDynTvComboEdit,
                       const QString& aID)>
        OnFillDropDownListWithApplicationValues;
};
