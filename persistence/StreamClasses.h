#pragma once
// The binary record: every persisted object, table row and socket payload is
// written and read in this one format. A record is an int32 absolute end
// position followed by the persisted fields (root class level first) without
// names or tags; readers stop at the end position, so a class may gain fields
// at the end of its most derived level and still read older records, and older
// classes read newer ones.
#include "core/CryptUtils.h"
#include "core/GlobalDefines.h"
#include "persistence/ClassInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;
class TXMLLib;
class TXMLNode;

using TNotifyEvent = std::function<void(TPersistent* Sender)>;
// Asked for a key before a file is encrypted or decrypted; an empty key leaves
// the file plain, Cancel stops the load or save.
using TOnGetCryptKey =
    std::function<void(TPersistent* Sender, QByteArray& Key, TCryptMethode& CryptMethode, bool& Cancel)>;

namespace StreamClasses {

// A file that exists but cannot be loaded is renamed in its folder to its name
// followed by this, a time stamp and, when needed, a number, and kept there.
inline constexpr char UnreadableSuffix[] = ".unreadable-";

// Writes Instance's record at F's position and leaves F just after it.
// IgnoreClass names an object field that is passed over; IgnoreProperty an
// 8-bit text field that is written empty.
bool SaveStreamableClassToStream(TPersistent* Instance, QIODevice& F, QByteArrayView IgnoreClass = {},
                                 QByteArrayView IgnoreProperty = {});

// Reads one record at F's position into Instance and leaves F at its end.
// Sets IsNewer (never clears it) when the record had more fields than the
// class. A record that cannot be read completely changes nothing in Instance
// (nor in the objects and tables it holds) and is reported. Model, an object
// of Instance's class (a table's previous row), lends its 8-bit texts: a read
// text equal to Model's shares its bytes instead of taking a copy. IntoNew:
// Instance is a new object that nobody sees before the read succeeds (a row
// read into a table), so its fields are set as they are read, and a refused
// record may leave it half read.
bool LoadStreamableClassFromStream(TPersistent* Instance, QIODevice& F, bool& IsNewer,
                                   QByteArrayView IgnoreClass = {}, const TPersistent* Model = nullptr,
                                   bool IntoNew = false);

// Copies Source's persisted fields into Target's fields of the same names.
// NewID gives every copied text field named ID a new identifier; IgnoreClass
// passes over contained objects of that class name. A copy onto itself does
// nothing.
void AssignStreamableClass(const TPersistent* Source, TPersistent* Target, bool NewID,
                           QByteArrayView IgnoreClass = {});

// The record size without the end positions (4 bytes less per record).
qint32 StreamableClassSize(const TPersistent* Instance, QByteArrayView IgnoreClass = {});

// The XML form: appends below ParentNode an element named by Instance's class
// holding one element per persisted field (attributes TypeKind and V), in
// record order; a contained table or record follows its field element.
bool SaveStreamableClassToXML(TPersistent* Instance, TXMLLib* XMLLib, TXMLNode* ParentNode);

// Reads Instance's fields from the field elements below Node (the object's
// element). A missing field element keeps the field's value. A document that
// cannot be read completely (a value that is no number or out of the field's
// range, a damaged contained table) changes nothing and is reported.
bool LoadStreamableClassFromXML(TPersistent* Instance, TXMLLib* XMLLib, TXMLNode* Node);

// The persisted fields of a class in record order.
const std::vector<const TFieldInfo*>& GetStreamableProperties(const TClassInfo& Class);

} // namespace StreamClasses

// Base of every persisted record and socket message.
class TStreamableClass : public TPersistent, private TAllocCounted
{
    QUORVEX_CLASS(TStreamableClass, TPersistent);

public:
    TStreamableClass();
    TStreamableClass(const TStreamableClass& Other);
    TStreamableClass& operator=(const TStreamableClass&) = default;
    ~TStreamableClass() override;

    // Copies the persisted fields of Source (same names) into this object.
    void Assign(const TPersistent* Source);
    // Sets Changed and fires OnChange.
    void Change() override;
    // Change handler for contained objects.
    void OnChanged(TPersistent* Sender);

    virtual bool LoadFromStream(QIODevice& F);
    virtual bool SaveToStream(QIODevice& F);
    // The record as a byte string (written at position 0); empty on failure.
    bool LoadFromString(const QByteArray& Source);
    QByteArray SaveToString();
    // Kennung (Unicode) or AnsiKennung (8-bit), when given, must be found at
    // StartIndex of the file before anything is loaded.
    bool LoadFromFile(const QString& FileName, const QString& Kennung = {},
                      const QByteArray& AnsiKennung = {}, qint32 StartIndex = 0);
    bool SaveToFile(const QString& FileName);
    // The same; BeforeReplace, given the bytes written, runs once they are
    // durable and before they take the file's name (false keeps the old file).
    bool SaveToFile(const QString& FileName, const std::function<bool(QByteArrayView Bytes)>& BeforeReplace);
    qint32 Size() const;
    // The XML form; both false while saving is blocked.
    bool SaveToXML(TXMLLib* XMLLib, TXMLNode* ParentNode);
    bool LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode);

    qint32 Integer1() const { return FInteger1; }
    void SetInteger1(qint32 Value) { SetField(FInteger1, Value); }
    // Set once a record written by a newer class version has been read.
    bool IsReadOnly() const { return FIsReadOnly; }

    TNotifyEvent OnChange;
    TOnGetCryptKey OnGetCryptKey;
    bool Changed = false;
    bool RTTILoaded = false;
    bool IsCrypted = false;

private:
    friend struct StreamClassesAccess;
    bool FIsReadOnly = false;
    qint32 FInteger1 = 0;
};
