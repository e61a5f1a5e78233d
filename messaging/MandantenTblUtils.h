#pragma once
// The site's client practices (identified by their practice number BSNR) and
// their doctors (identified by their doctor number LANR). Two global tables:
// Mandanten, the own practices, and ReceiverMandanten, the practices that sent
// orders to this site.
#include "messaging/TableUtils.h"

#include <memory>

class TUsers;
class TMandant;
class TMandanten;

class TUser : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TUser, TVisibleCollectionItem);

public:
    explicit TUser(TStreamableCollection* Collection);

    TUsers* Parent() const;
    // Titel, Vorname and Nachname with a blank between them, also when a part is empty.
    QByteArray DisplayString() const;

    QUORVEX_PROPERTY(QByteArray, LANR);
    QUORVEX_PROPERTY(QByteArray, Anrede);
    QUORVEX_PROPERTY(QByteArray, Titel);
    QUORVEX_PROPERTY(QByteArray, Vorname);
    QUORVEX_PROPERTY(QByteArray, Nachname);
};

// The doctors of one practice.
class TUsers : public TableUtils::TIndexedTable<TUser>
{
    QUORVEX_CLASS(TUsers, TableUtils::TIndexedTable<TUser>);

public:
    explicit TUsers(TMandant* Owner = nullptr);

    TMandant* Mandant() const;

    // First user whose LANR equals the key ignoring case; an empty key finds
    // the first user without LANR.
    int IndexOfLANR(const QByteArray& LANR) const;
    TUser* UserOfLANR(const QByteArray& LANR) const;
    TUser* UserOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    QByteArray LANROfID(QByteArrayView ID) const;
    // The user's display string, else the key itself.
    QByteArray DisplayUserOfLANR(const QByteArray& LANR) const;
    // The users' display strings joined by the delimiter.
    QByteArray DisplayString(const QByteArray& Delimiter) const;
    TUser* FirstUser() const { return ItemOrNone(0); }
    QByteArray FirstLANR() const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
};

class TMandant : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TMandant, TVisibleCollectionItem);

public:
    explicit TMandant(TStreamableCollection* Collection);
    ~TMandant() override;

    TMandanten* Parent() const;
    QByteArray DisplayString() const { return FInstitutionsname; }
    // Strasse + ", " + Plz + " " + Ort.
    QByteArray DisplayAnschrift() const;
    TUser* FirstUser() const { return FUsers->FirstUser(); }
    // Raises the running order number (marking the practice changed) and
    // returns the BSNR followed by the new number.
    QByteArray CreateAuftragsnummer();

    TUsers* Users() const { return FUsers.get(); }

    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, Institutionsname);
    QUORVEX_PROPERTY(QByteArray, Strasse);
    QUORVEX_PROPERTY(QByteArray, Plz);
    QUORVEX_PROPERTY(QByteArray, Ort);
    QUORVEX_PROPERTY(QByteArray, Telefon);
    QUORVEX_PROPERTY(QByteArray, Fax);
    QUORVEX_PROPERTY(QByteArray, Email);
    QUORVEX_PROPERTY(double, Created);
    QUORVEX_PROPERTY(qint32, LaufendeAuftragsNummer);

public:
    // The number of received orders of this practice, counted lazily by the
    // senders' view.
    qint32 Aufträge = 0;
    bool AufträgeBerechnet = false;

private:
    std::unique_ptr<TUsers> FUsers;
};

class TMandanten : public TableUtils::TIndexedTable<TMandant>
{
    QUORVEX_CLASS(TMandanten, TableUtils::TIndexedTable<TMandant>);

public:
    TMandant* MandantOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    // First practice whose BSNR equals the key (case-sensitive); an empty key
    // finds nothing.
    int IndexOfBSNR(const QByteArray& BSNR) const;
    TMandant* MandantOfBSNR(const QByteArray& BSNR) const { return TableUtils::ItemOrNone(*this, IndexOfBSNR(BSNR)); }
    QByteArray MandantenIDOfBSNR(const QByteArray& BSNR) const;
    bool HasBSNR(const QByteArray& BSNR) const { return IndexOfBSNR(BSNR) >= 0; }
    // Its Institutionsname, else the key itself.
    QByteArray DisplayMandantOfBSNR(const QByteArray& BSNR) const;
    QByteArray BSNROfID(QByteArrayView ID) const;
    // Its Institutionsname, else the key itself.
    QByteArray DisplayMandantOfID(const QByteArray& ID) const;
    TMandant* FirstMandant() const { return ItemOrNone(0); }
    QByteArray FirstBSNR() const;
    QByteArray DisplayFirstMandant() const;
    // Over the practices in table order and their users in list order.
    TUser* UserOfID(QByteArrayView ID) const;
    // The first user whose LANR equals the key ignoring case: its ID, its
    // display string; empty when there is none.
    QByteArray UserIDOfLANR(const QByteArray& LANR) const;
    QByteArray DisplayUserOfLANR(const QByteArray& LANR) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
    void ClearCache();

    // The sender's MAC address of the last pushed change of a practice or user.
    QByteArray LastChangedMacAdress;

private:
    TUser* UserOfLANR(const QByteArray& LANR) const;
};

extern TMandanten* Mandanten;
extern TMandanten* ReceiverMandanten;
