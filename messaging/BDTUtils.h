#pragma once
// xDT files (BDT, GDT, LDT and their kin), the line files practice software
// and laboratories exchange. A file is a list of records, a record a list of
// fields, a field one line: a 3-digit length (the whole line with its CR LF),
// a 4-digit field id and the value. A record starts with a field "8000" whose
// value is the record type. Ids, values and record types are 8-bit texts in the
// system code page; a field "9106" switches the character set of the lines
// after it.
//
// Readers: the whole file at once (LoadBDTFile, and LoadBDTFileOhneSätze for
// files of loose "id value" lines), record by record from memory
// (LoadBDTFileEx + GetBDTSatz) and line by line from the open file
// (OpenBDTFileDOS + GetBDTSatzDOS). Every reader appends to BDTSaetze; lines
// before the first "8000" line belong to no record and are dropped. Lines that
// do not keep to the format are still read (the id is always characters 4-7)
// and reported.
//
// TBDTManager knows the names and value types of the field ids and record
// types and a few conversions of xDT values.
#include "core/WStrings.h"
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

QUORVEX_ENUM_NAMES(TCharCode, ccASCII7, ccASCII8, ccISO8859, ccAutoDetect);

QUORVEX_ENUM(TBDTFeldTyp, BDTFeldTypAlphanumerisch, BDTFeldTypNumerisch, BDTFeldTypDatum,
             BDTFeldTypFliesskommazahl);

class TBDTFelder;
class TBDTSatz;
class TBDTSaetze;
class TBDTDatei;

// One line of a record.
class TBDTFeld : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TBDTFeld, TVisibleCollectionItem);

public:
    explicit TBDTFeld(TStreamableCollection* Collection);

    // The fields the readers make for one record share one allocation; a
    // field made elsewhere has one of its own. Either is freed by delete.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Field);

    TBDTFelder* Parent() const;

    const QByteArray& Kennung() const { return FKennung; }
    void SetKennung(const QByteArray& Value) { SetField(FKennung, Value); }
    const QByteArray& Wert() const { return FWert; }
    void SetWert(const QByteArray& Value) { SetField(FWert, Value); }

    // The line without its line end: length, id, value.
    QByteArray ToString() const;
    // The whole line's length for a 4-character id, line end included.
    int LineLength() const { return int(FWert.size()) + 9; }

    bool GetAsBoolean() const { return FWert == "1"; }
    void SetAsBoolean(bool Value) { SetWert(Value ? "1" : "0"); }
    // A date read as ddmmyyyy, or as yyyymmdd when that reading is implausible,
    // with an optional time "hh:nn" from character 10 on; 0 for an empty value.
    // A value that gives no date is reported and gives 0.
    double GetAsDate() const;
    // Written as "yyyymmdd"; a value below one day empties the field.
    void SetAsDate(double Value);
    // GetAsDate as "dd.mm.yyyy"; empty when there is no date.
    QString GetAsFormatDate() const;
    // A time "hhnn" or "hhnnss"; 0 (reported) when it cannot be read.
    double GetAsTime() const;
    // Written as "hhnn"; 0 empties the field.
    void SetAsTime(double Value);
    // "w", "m", "d" or "u" (unknown).
    QByteArray GetAsGeschlecht() const;

    // Dates of date fields in the short date form, other values as they are.
    QString DisplayString() const;
    QString DisplayHint() const;

private:
    friend class TBDTFelder;
    QByteArray FKennung;
    QByteArray FWert;
};

class TBDTFelder : public TTypedCollection<TBDTFeld>
{
    QUORVEX_CLASS(TBDTFelder, TTypedCollection<TBDTFeld>);

public:
    TBDTFeld* AddEx(const QByteArray& aKennung, const QByteArray& aValue);
    void SetItem(int Index, const TBDTFeld* Value) { TVisibleCollection::SetItem(Index, Value); }

    // The value of the first field with exactly this id; empty when none has it.
    QByteArray ValueFromKennung(const QByteArray& aKennung) const;
    // GetAsFormatDate of that first field; empty when none has it.
    QString DateFromKennung(const QByteArray& aKennung) const;
    // The date of that first field without time of day; 0 when there is none.
    double DateFromKennungEx(const QByteArray& aKennung) const;

    TBDTSatz* Satz() const;

private:
    friend class TBDTDatei;
    // Room for Count fields: the readers know how many a record gets.
    void Reserve(qsizetype Count) { FItems.reserve(std::size_t(std::max<qsizetype>(Count, 0))); }
    // A field as a reader makes it: the row of AddEx, but without the notices
    // of its change; the reader tells the change once its record is complete.
    TBDTFeld* AddRead(const QByteArray& aKennung, const QByteArray& aValue);
    const TBDTFeld* FirstOfKennung(const QByteArray& aKennung) const;
};

// One record: its "8000" line (Kennung "8000", Wert the record type) and the
// fields up to the next one.
class TBDTSatz : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TBDTSatz, TVisibleCollectionItem);

public:
    explicit TBDTSatz(TStreamableCollection* Collection);
    ~TBDTSatz() override;

    // As for fields: the records of a whole-file reading share allocations.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Record);

    TBDTSaetze* Parent() const;
    TBDTFelder* BDTFelder() const { return &FBDTFelder; }

    const QByteArray& Kennung() const { return FKennung; }
    void SetKennung(const QByteArray& Value) { SetField(FKennung, Value); }
    const QByteArray& Wert() const { return FWert; }
    void SetWert(const QByteArray& Value) { SetField(FWert, Value); }
    // A display flag of the record; stored without notification.
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value) { FExpanded = Value; }

    // The record's own line without line end.
    QByteArray ToString() const;
    // Writes the record's length in bytes (its own line and all field lines)
    // into its last "8100" field as five digits, counting that field with the
    // value it holds. A record too long for five digits is reported and its
    // "8100" field left as it was.
    void UpdateSatzlaenge();
    // The first practice number ("0201") / doctor number ("0212") of the record.
    QByteArray ScanBSNR() const;
    QByteArray ScanLANR() const;

private:
    // Part of the record, as a list owned through a pointer would be: a
    // const record hands it out too. Held in place, a record costs one
    // allocation less.
    friend class TBDTSaetze;
    mutable TBDTFelder FBDTFelder;
    QByteArray FKennung;
    QByteArray FWert;
    bool FExpanded = false;
};

class TBDTSaetze : public TTypedCollection<TBDTSatz>
{
    QUORVEX_CLASS(TBDTSaetze, TTypedCollection<TBDTSatz>);

public:
    TBDTSatz* AddEx(const QByteArray& aKennung, const QByteArray& aWert);
    void SetItem(int Index, const TBDTSatz* Value) { TVisibleCollection::SetItem(Index, Value); }

    // Record Kennung and type compared ignoring case; -1 / none when no record matches.
    int IndexOfKennungAndWert(const QByteArray& aKennung, const QByteArray& aWert) const;
    TBDTSatz* BDTSatzOfKennungAndWert(const QByteArray& aKennung, const QByteArray& aWert) const;
    int IndexOfWert(const QByteArray& aWert) const;

    TBDTDatei* Datei() const;

private:
    friend class TBDTDatei;
    void Reserve(qsizetype Count) { FItems.reserve(std::size_t(std::max<qsizetype>(Count, 0))); }
    // A record as a reader makes it, as AddEx does but without notices (see
    // TBDTFelder::AddRead).
    TBDTSatz* AddRead(const QByteArray& aKennung, const QByteArray& aWert);
};

// Told of each record of a whole-file read once the record is complete.
using TOnNewBDTSatz = std::function<void(TBDTDatei* Sender, TBDTSatz* BDTSatz)>;

class TBDTDatei : public TStreamableClass
{
    QUORVEX_CLASS(TBDTDatei, TStreamableClass);

public:
    // Values are cut after this many characters.
    static constexpr int MaxValueLength = 4096;
    // Bad lines reported one by one per reading; the rest are counted.
    static constexpr int MaxReportedLines = 10;
    // Every line becomes an object of its own, so the number of lines is
    // bounded, not only the file's size: the readers that hold the whole file
    // refuse a file of more lines, the line-by-line reader drops the lines of
    // a record beyond it. Patient files have a few dozen lines.
    static constexpr int DefaultMaxLines = 1000000;
    int MaxLines = DefaultMaxLines;

    explicit TBDTDatei(TPersistent* AOwner = nullptr);
    ~TBDTDatei() override;

    TBDTSaetze* BDTSaetze() const { return FBDTSaetze.get(); }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& Value) { SetField(FFileName, Value); }
    TCharCode CharCode() const { return FCharCode; }
    void SetCharCode(TCharCode Value) { SetField(FCharCode, Value); }

    // Parses the lines into records appended to BDTSaetze. Loose-line layout
    // (HasNowSätze): id in characters 1-4, value from character 6, all lines in
    // one record "6100". OnlyHeader stops at the first record that is not a
    // header record. False when T is none or parsing fails; records read so far stay.
    bool Parse(const QByteArrayList* T, bool OnlyHeader, bool HasNowSätze);

    // Whole-file readers: false for a missing or unreadable file. A byte-order
    // mark selects UTF-8 or UTF-16, otherwise the bytes are the system code
    // page; lines end at CR LF, LF or CR.
    bool LoadBDTFile(const QString& aFileName, bool OnlyHeader, TCharCode aCharCode);
    bool LoadBDTFileOhneSätze(const QString& aFileName, TCharCode aCharCode);

    // Record by record from the file's lines held in memory.
    bool LoadBDTFileEx(const QString& aFileName, TCharCode aCharCode);
    // The next record (appended to BDTSaetze), none when the lines are used up.
    TBDTSatz* ParseNextBDTSatz();
    TBDTSatz* GetBDTSatz() { return ParseNextBDTSatz(); }

    // The readers above over a file's bytes already in memory: the same
    // reading, FileName left empty.
    bool LoadBDTBytes(const QByteArray& Bytes, bool OnlyHeader, TCharCode aCharCode);
    bool LoadBDTBytesOhneSätze(const QByteArray& Bytes, TCharCode aCharCode);
    bool LoadBDTBytesEx(const QByteArray& Bytes, TCharCode aCharCode);
    bool OpenBDTBytesDOS(const QByteArray& Bytes, TCharCode aCharCode);

    // Line by line from the open file; BDTSaetze holds only the latest record
    // (each call frees the record the one before gave), and apostrophes in
    // values become the acute accent (0xB4). A file that cannot be opened is
    // reported and gives false.
    bool OpenBDTFileDOS(const QString& aFileName, TCharCode aCharCode);
    TBDTSatz* ParseNextBDTSatzDOS();
    TBDTSatz* GetBDTSatzDOS() { return ParseNextBDTSatzDOS(); }
    bool CloseBDTFileDOS();

    // Writes every record and its fields, converted to aCharCode, with CR LF
    // after every line, replacing the file only when complete. Lines the
    // format cannot hold (longer than 999 characters, a line break inside, an
    // id that is not 4 characters) are refused: false resp. an empty text,
    // reported, and nothing written.
    bool SaveBDTFile(const QString& aFileName, TCharCode aCharCode);
    // The lines joined with CR LF, no line end after the last.
    QByteArray SaveBDTToString(TCharCode aCharCode);

    // Counting and look-ups over all records.
    int AnzahlPatienten(int& Mehrfache);
    int AnzahlBSNRs();
    int AnzahlLANRs();
    QByteArray BSNRs();
    QByteArray LANRs();
    QByteArray FirstBSNR() const;
    QByteArray FirstLANR() const;
    QByteArray BSNRFromAbrechnungsdatensatz() const;
    QByteArray LANRFromAbrechnungsdatensatz() const;
    QByteArray AbrechnungsQuartalFromAbrechnungsdatensatz() const;
    int AerztlicheBehandlungenCount() const;
    int UeberweisungsfaelleCount() const;
    int NotfalldienstVertretungCount() const;

    TOnNewBDTSatz OnNewBDTSatz;
    TPersistent* Parent = nullptr;

    int BSNRCount = 0;
    int LANRCount = 0;
    int PatientCount = 0;
    QByteArray BSNRsString;
    QByteArray LANRsString;

    // State of the record-by-record reader.
    std::unique_ptr<QByteArrayList> Lines;
    int LinesCounter = 0;
    // State of the line-by-line reader.
    struct TTextFile;
    std::unique_ptr<TTextFile> TextFile;
    QByteArray LastDOSLine;

private:
    struct TLineReport;
    struct TValueRoom;
    // The lines are views into text the caller holds.
    bool ParseLines(const std::vector<QByteArrayView>& T, bool OnlyHeader, bool HasNowSätze,
                    const QString& Source);
    bool LoadWholeFile(const QString& aFileName, bool OnlyHeader, bool HasNowSätze, TCharCode aCharCode,
                       const char* Method);
    bool LoadWholeBytes(QByteArray Bytes, const QString& aFileName, bool OnlyHeader, bool HasNowSätze,
                        const QString& Method);
    bool StartRecords(const QByteArray& Bytes, const QString& aFileName);
    void StartLines(std::unique_ptr<TTextFile> File, const QString& aFileName);
    // Splits a line of the normal layout, converts the value and applies a
    // character-set field; reports a line that does not keep to the format.
    // Length is the line's whole length when only its start was kept.
    // Gives the id: a shared text, or KennungRoom holding it. A value goes
    // into Room while it has room for it.
    const QByteArray& ReadLine(QByteArrayView Line, bool Loose, TLineReport& Report, QByteArray& KennungRoom,
                               QByteArray& Wert, qint64 Length = -1, TValueRoom* Room = nullptr);
    int CountDistinct(const QByteArray& aKennung, int& Duplicates, QByteArray* Joined) const;
    // The first value of the id within records of the type (any record for a
    // null type), optionally only records opened by "8000".
    QByteArray FirstValueIn(const QByteArray& aKennung, const QByteArray& aSatzArt,
                            bool NeedSatzKennung) const;
    // All lines joined by CR LF into Out, with one after the last when
    // LastLineEnd is set; false (reported) for a line the format cannot hold.
    bool WriteLines(const QString& Method, bool LastLineEnd, QByteArray& Out) const;
    int CountRecords(const QByteArray& aSatzArt) const;

    std::unique_ptr<TBDTSaetze> FBDTSaetze;
    QString FFileName;
    TCharCode FCharCode = ccASCII7;
    std::unique_ptr<TLineReport> FReport;
};

class TBDTManager : public TStreamableClass
{
    QUORVEX_CLASS(TBDTManager, TStreamableClass);

public:
    // The German name of a field id ("3101" and "3101 " alike); empty for an
    // empty id, "?" for an id without a name.
    QByteArray FeldKennungToString(const QByteArray& FeldKennung) const;
    TBDTFeldTyp FeldKennungToFeldTyp(const QByteArray& FeldKennung) const;
    // "Alphanumerisch", "Numerisch", "Datum" or "Fließkommazahl".
    QByteArray FeldTypToString(const QByteArray& FeldKennung) const;
    // The name of a record type ("0020", "6100", "besa" ...); "?" when unknown.
    QByteArray SatzArtToString(const QByteArray& SatzArt) const;

    // A billing quarter QJJ (19JJ) or QJJJJ to the quarter's first day; 0 for
    // other lengths, 0 and a report for an impossible quarter.
    double BDTQuartalToDate(const QByteArray& S) const;
    // QJJJJ of the date's quarter.
    QByteArray DateToBDTQuartal(double aDate) const;
    // Quarter and year of BDTQuartalToDate(S) joined by Delimiter.
    QByteArray BDTQuartalToString(const QByteArray& S, const QByteArray& Delimiter) const;

    // Practice number, doctor number and billing quarter from the header
    // records of a file; true when a practice number was found.
    bool ScanBSNRFromBDTDatei(const QString& aFileName, QByteArray& aBSNR, QByteArray& aLANR,
                              QByteArray& aZeitraum) const;
    // "12345 Musterstadt" to postcode and town; a number alone is both.
    bool SplitPLZOrt(const QByteArray& Value, QByteArray& aPlz, QByteArray& aOrt) const;
    // Street and house number from an address line into two text properties of Obj.
    bool SplitStreetAndHouseNumber(TPersistent* Obj, const QByteArray& PropStreet,
                                   const QByteArray& PropHouseNumber, const QByteArray& BDTStreetValue,
                                   const QByteArray& BDTHouseNumberValue) const;
    // "1" for male, "2" for female, "0" for anything else.
    QByteArray GeschlechtToNumber(const QByteArray& Token) const;
};

// Holds no state, so it exists for the whole run.
extern TBDTManager* const BDTManager;
