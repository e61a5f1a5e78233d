#pragma once
// Small described classes the persistence tests work on. TDemoPatient is the
// worked example of declaring a table row: one field of every kind.
#include "persistence/StreamClassesCollections.h"

#include <QBuffer>
#include <QStringList>

#include <memory>

QUORVEX_ENUM(TDemoState, DemoStateNone, DemoStateSent, DemoStateÜbermittelt);

// The record of the format's worked example: Integer1, a text, a yes/no flag
// and an optional nested record.
class TDemoRecord : public TStreamableClass
{
    QUORVEX_CLASS(TDemoRecord, TStreamableClass);

public:
    QByteArray Text;
    bool Flag = false;
    std::unique_ptr<TStreamableClass> Child;
};

// The same record as an older build knew it (no flag, no child) and as a newer
// build knows it (one more field at the end).
class TDemoRecordOld : public TStreamableClass
{
    QUORVEX_CLASS(TDemoRecordOld, TStreamableClass);

public:
    QByteArray Text;
};

class TDemoRecordNew : public TStreamableClass
{
    QUORVEX_CLASS(TDemoRecordNew, TStreamableClass);

public:
    QByteArray Text;
    bool Flag = false;
    std::unique_ptr<TStreamableClass> Child;
    qint32 Extra = 0;
};

// A nested single record.
class TDemoAddress : public TStreamableClass
{
    QUORVEX_CLASS(TDemoAddress, TStreamableClass);

public:
    const QString& Street() const { return FStreet; }
    void SetStreet(const QString& Value) { SetField(FStreet, Value); }

private:
    QString FStreet;
};

class TDemoVisit : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TDemoVisit, TVisibleCollectionItem);

public:
    explicit TDemoVisit(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

    double Date = 0;
    QByteArray Reason;
};

class TDemoVisits : public TTypedCollection<TDemoVisit>
{
    QUORVEX_CLASS(TDemoVisits, TTypedCollection<TDemoVisit>);
};

// The worked example of a table row.
class TDemoPatient : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TDemoPatient, TVisibleCollectionItem);

public:
    explicit TDemoPatient(TStreamableCollection* Collection);

    const QByteArray& Name() const { return FName; }
    void SetName(const QByteArray& Value) { SetField(FName, Value); }
    QByteArray DisplayText() const { return "Patient " + FName; }

    QString Note;                       // Unicode text
    double Born = 0;                    // a date as its day count
    qint32 Visits = 0;
    TDemoState State = DemoStateNone;
    bool Insured = false;
    TSet<TDemoState> Seen;
    qint64 Counter = 0;
    QStringList Lines;
    std::unique_ptr<TDemoAddress> Address;
    std::unique_ptr<TDemoVisits> VisitList;
    QBuffer Scan;

private:
    QByteArray FName;
};

class TDemoPatients : public TTypedCollection<TDemoPatient>
{
    QUORVEX_CLASS(TDemoPatients, TTypedCollection<TDemoPatient>);
};
