/*
 * Keeps practices and the doctors belonging to them, and finds either by row ID or by official
 * number. Each TMandant owns one TUsers list, and changes in that list are passed up to the
 * practice. Look-ups return a row pointer or null, and the text functions build on them, falling
 * back to the key or to an empty text. The table-wide doctor searches go through the practices in
 * order and ask each one's list.
 */
#include "messaging/MandantenTblUtils.h"

// Both pointers start out null, so code that may run before the tables are set up has to check
// them.
TMandanten* Mandanten = nullptr;
TMandanten* ReceiverMandanten = nullptr;

using namespace TableUtils;

// ---------------------------------------------------------------------------
// TUser

QUORVEX_FIELDS(TUser)
{
    return {
        QUORVEX_PROPERTY_FIELD(TUser, LANR),     QUORVEX_PROPERTY_FIELD(TUser, Anrede),
        QUORVEX_PROPERTY_FIELD(TUser, Titel),    QUORVEX_PROPERTY_FIELD(TUser, Vorname),
        QUORVEX_PROPERTY_FIELD(TUser, Nachname),
    };
}

TUser::TUser(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    // Being created does not count as a change; only later edits should mark the row.
    SetChanged(false);
}

TUsers* TUser::Parent() const
{
    // Null when the row is in no collection or in one that is not a TUsers.
    return dynamic_cast<TUsers*>(Collection());
}

QByteArray TUser::DisplayString() const
{
    // Nothing is trimmed: without Titel, a Vorname "A" and a Nachname "B" give " A B" with a
    // leading blank.
    return FTitel + ' ' + FVorname + ' ' + FNachname;
}

// ---------------------------------------------------------------------------
// TUsers

QUORVEX_FIELDS(TUsers)
{
    return {};
}

TUsers::TUsers(TMandant* Owner)
{
    Parent = Owner;
}

TMandant* TUsers::Mandant() const
{
    // Parent is a data member here, set by the constructor, whereas TUser and TMandant have a
    // method of that name. A list made without an owner gives null.
    return dynamic_cast<TMandant*>(Parent);
}

int TUsers::IndexOfLANR(const QByteArray& LANR) const
{
    return IndexOfRow(*this, [&](const TUser& u) { return SameText(u.LANR(), LANR); });
}

TUser* TUsers::UserOfLANR(const QByteArray& LANR) const
{
    // The qualifier is needed: the table class has its own ItemOrNone, which would hide the free
    // function of the same name.
    return TableUtils::ItemOrNone(*this, IndexOfLANR(LANR));
}

QByteArray TUsers::LANROfID(QByteArrayView ID) const
{
    const TUser* user = UserOfID(ID);
    return user ? user->LANR() : QByteArray();
}

QByteArray TUsers::DisplayUserOfLANR(const QByteArray& LANR) const
{
    const TUser* user = UserOfLANR(LANR);
    // An unknown number is shown as it stands, so the reader still sees which doctor was meant.
    return user ? user->DisplayString() : LANR;
}

QByteArray TUsers::DisplayString(const QByteArray& Delimiter) const
{
    QByteArray text;
    for (int i = 0; i < Count(); ++i) {
        // The delimiter stands only between users: three users get two, one user none, and an
        // empty list gives an empty text.
        if (i > 0)
            text += Delimiter;
        text += GetItem(i)->DisplayString();
    }
    return text;
}

QByteArray TUsers::FirstLANR() const
{
    const TUser* user = FirstUser();
    return user ? user->LANR() : QByteArray();
}

bool TUsers::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return MergeRowBytes<TUser>(*this, Bytes, HasAdded);
}

// ---------------------------------------------------------------------------
// TMandant

QUORVEX_FIELDS(TMandant)
{
    return {
        QUORVEX_PROPERTY_FIELD(TMandant, BSNR),
        QUORVEX_PROPERTY_FIELD(TMandant, Institutionsname),
        QUORVEX_PROPERTY_FIELD(TMandant, Strasse),
        QUORVEX_PROPERTY_FIELD(TMandant, Plz),
        QUORVEX_PROPERTY_FIELD(TMandant, Ort),
        QUORVEX_PROPERTY_FIELD(TMandant, Telefon),
        QUORVEX_PROPERTY_FIELD(TMandant, Fax),
        QUORVEX_PROPERTY_FIELD(TMandant, Email),
        QUORVEX_PROPERTY_FIELD(TMandant, Created),
        Field("Users", &TMandant::FUsers),
        QUORVEX_PROPERTY_FIELD(TMandant, LaufendeAuftragsNummer),
        Field("Aufträge", &TMandant::Aufträge).Public(),
        Field("AufträgeBerechnet", &TMandant::AufträgeBerechnet).Public(),
    };
}

TMandant::TMandant(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FUsers(std::make_unique<TUsers>(this))
{
    // A change of a user or of the list marks the practice and so its table.
    FUsers->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    // Comes last, so that setting up the user list cannot leave a new practice marked as changed.
    SetChanged(false);
}

TMandant::~TMandant() = default;

TMandanten* TMandant::Parent() const
{
    return dynamic_cast<TMandanten*>(Collection());
}

QByteArray TMandant::DisplayAnschrift() const
{
    return FStrasse + ", " + FPlz + ' ' + FOrt;
}

QByteArray TMandant::CreateAuftragsnummer()
{
    // Wraps at the end of the 32-bit range as the stored number does.
    SetLaufendeAuftragsNummer(qint32(quint32(FLaufendeAuftragsNummer) + 1u));
    // The number is appended without padding, so the length varies: BSNR "381234500" with a stored
    // 41 is raised to 42 and gives "38123450042". The raise comes first, so the stored value is
    // the last number given out.
    return FBSNR + QByteArray::number(FLaufendeAuftragsNummer);
}

// ---------------------------------------------------------------------------
// TMandanten

QUORVEX_FIELDS(TMandanten)
{
    return {};
}

int TMandanten::IndexOfBSNR(const QByteArray& BSNR) const
{
    // Exactly: a part of a number ("12") must not pick a practice (381234500).
    return BSNR.isEmpty() ? -1 : IndexOfRow(*this, [&](const TMandant& m) { return m.BSNR() == BSNR; });
}

QByteArray TMandanten::MandantenIDOfBSNR(const QByteArray& BSNR) const
{
    const TMandant* mandant = MandantOfBSNR(BSNR);
    return mandant ? mandant->ID() : QByteArray();
}

QByteArray TMandanten::DisplayMandantOfBSNR(const QByteArray& BSNR) const
{
    const TMandant* mandant = MandantOfBSNR(BSNR);
    return mandant ? mandant->Institutionsname() : BSNR;
}

QByteArray TMandanten::BSNROfID(QByteArrayView ID) const
{
    const TMandant* mandant = MandantOfID(ID);
    return mandant ? mandant->BSNR() : QByteArray();
}

QByteArray TMandanten::DisplayMandantOfID(const QByteArray& ID) const
{
    const TMandant* mandant = MandantOfID(ID);
    // An ID without a practice comes back unchanged, so a caller cannot tell from the text alone
    // whether a row was found.
    return mandant ? mandant->Institutionsname() : ID;
}

QByteArray TMandanten::FirstBSNR() const
{
    const TMandant* mandant = FirstMandant();
    return mandant ? mandant->BSNR() : QByteArray();
}

QByteArray TMandanten::DisplayFirstMandant() const
{
    const TMandant* mandant = FirstMandant();
    return mandant ? mandant->Institutionsname() : QByteArray();
}

TUser* TMandanten::UserOfID(QByteArrayView ID) const
{
    // The first match ends the search, so a doctor listed under two practices is taken from the
    // earlier one.
    for (int i = 0; i < Count(); ++i)
        if (TUser* user = GetItem(i)->Users()->UserOfID(ID))
            return user;
    return nullptr;
}

// An empty key is passed on as it is and so finds the first doctor without LANR in the earliest
// practice that has one.
TUser* TMandanten::UserOfLANR(const QByteArray& LANR) const
{
    for (int i = 0; i < Count(); ++i)
        if (TUser* user = GetItem(i)->Users()->UserOfLANR(LANR))
            return user;
    return nullptr;
}

QByteArray TMandanten::UserIDOfLANR(const QByteArray& LANR) const
{
    const TUser* user = UserOfLANR(LANR);
    return user ? user->ID() : QByteArray();
}

QByteArray TMandanten::DisplayUserOfLANR(const QByteArray& LANR) const
{
    const TUser* user = UserOfLANR(LANR);
    // Unlike the function of the same name in TUsers, an unknown LANR gives an empty text here and
    // not the key.
    return user ? user->DisplayString() : QByteArray();
}

bool TMandanten::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return MergeRowBytes<TMandant>(*this, Bytes, HasAdded);
}

void TMandanten::ClearCache()
{
    // The count and its flag are reset together, since a zero with the flag still set would pass
    // for a finished count. Both are plain members, so clearing them calls no setter.
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->Aufträge = 0;
        GetItem(i)->AufträgeBerechnet = false;
    }
}
