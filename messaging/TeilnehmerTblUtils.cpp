/*
 * Keeps the partner sites and their persons as two nested tables. Each participant owns a person
 * list that points back to it and passes its changes up through OnChange. The look-ups walk the
 * rows in order and return the first match, but differ in how they compare: exactly, ignoring
 * case, or by a contained part, so one cannot stand in for another. The display texts build on
 * these look-ups and fall back to "?".
 */
#include "messaging/TeilnehmerTblUtils.h"

#include "core/WMisc.h"

TTeilnehmers* Teilnehmers = nullptr;

using namespace TableUtils;

QByteArray ConnectionTypeToString(TConnectionType Value)
{
    // The texts are picked by position, so their order must follow TConnectionType; a value added
    // at its end without a text here shows as "?".
    return EnumText(Value, {"empty", "Laborauftrag senden", "Befunde anfragen", "Verbindungstest"});
}

// ---------------------------------------------------------------------------
// TPerson

QUORVEX_FIELDS(TPerson)
{
    return {
        QUORVEX_PROPERTY_FIELD(TPerson, FachgruppenCode),
        QUORVEX_PROPERTY_FIELD(TPerson, Vorname),
        QUORVEX_PROPERTY_FIELD(TPerson, Nachname),
        QUORVEX_PROPERTY_FIELD(TPerson, Title),
        QUORVEX_PROPERTY_FIELD(TPerson, Anrede),
        QUORVEX_PROPERTY_FIELD(TPerson, LANR),
        // Stored as FTelefon and FEmail.
        Field("Telefonweg", &TPerson::FTelefon, &TPerson::SetTelefonweg),
        Field("Emailweg", &TPerson::FEmail, &TPerson::SetEmailweg),
    };
}

TPerson::TPerson(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FFachgruppenCode("01")
{
    // Comes last, so that a newly made person does not count as edited.
    SetChanged(false);
}

TPersonen* TPerson::Parent() const
{
    return dynamic_cast<TPersonen*>(Collection());
}

QByteArray TPerson::DisplayString() const
{
    QByteArray text;
    // Skipping empty parts avoids double blanks: "Herr", no Title, "Max" and "Muster" give "Herr
    // Max Muster". Without a Nachname the blank after the last part stays.
    for (const QByteArray* part : {&FAnrede, &FTitle, &FVorname})
        if (!part->isEmpty())
            text += *part + ' ';
    return text + FNachname;
}

// ---------------------------------------------------------------------------
// TPersonen

QUORVEX_FIELDS(TPersonen)
{
    return {};
}

TPersonen::TPersonen(TTeilnehmer* Owner)
{
    // The participant passes itself in while it is still being constructed, so its members must
    // not be used here; the pointer is just kept.
    Parent = Owner;
}

TTeilnehmer* TPersonen::Teilnehmer() const
{
    // Gives nullptr for a list made without an owner.
    return dynamic_cast<TTeilnehmer*>(Parent);
}

TPerson* TPersonen::Add()
{
    TPerson* person = TableUtils::TIndexedTable<TPerson>::Add();
    // Reaches the owning participant through the list's OnChange, which its constructor sets.
    Change();
    return person;
}

int TPersonen::IndexOfLANR(const QByteArray& LANR) const
{
    return IndexOfRow(*this, [&](const TPerson& p) { return SameText(p.LANR(), LANR); });
}

TPerson* TPersonen::PersonOfLANRPos(const QByteArray& LANR) const
{
    // Row order decides, not the better match: the key "123" finds a person with "91234" before a
    // later one with exactly "123".
    return FirstRow(*this, [&](const TPerson& p) { return ContainsKey(p.LANR(), LANR); });
}

QByteArray TPersonen::DisplayStringOfLANR(const QByteArray& LANR) const
{
    const TPerson* p = PersonOfLANR(LANR);
    if (!p)
        return "?";
    // Empty parts keep their blank here, unlike in TPerson::DisplayString: without a Title two
    // blanks stand between Anrede and Vorname.
    return p->Anrede() + ' ' + p->Title() + ' ' + p->Vorname() + ' ' + p->Nachname();
}

bool TPersonen::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return MergeRowBytes<TPerson>(*this, Bytes, HasAdded);
}

// ---------------------------------------------------------------------------
// TTeilnehmer

QUORVEX_FIELDS(TTeilnehmer)
{
    return {
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Institution),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, BSNR),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Strasse),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Plz),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Ort),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Telefon),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Fax),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Email),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Vermerk),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, IP),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Port),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Passwort),
        Field("Personen", &TTeilnehmer::FPersonen),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, Schlüssel),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, BefundAnfrageActiv),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, BefundeAnfragen),
        QUORVEX_PROPERTY_FIELD(TTeilnehmer, ConnectionType),
        // The link's state lives in the link owner's part of the row.
        Field("ConnectionState", static_cast<TConnectionState TTeilnehmer::*>(&TTeilnehmer::ConnectionState))
            .Public(),
        Field("HandshakeState", static_cast<THandshakeState TTeilnehmer::*>(&TTeilnehmer::HandshakeState))
            .Public(),
        Field("SocketMessageCounter", static_cast<qint32 TTeilnehmer::*>(&TTeilnehmer::SocketMessageCounter))
            .Public(),
        Field("RealConnected", static_cast<bool TTeilnehmer::*>(&TTeilnehmer::RealConnected)).Public(),
        Field("LastConnect", &TTeilnehmer::LastConnect).Public(),
        Field("memAuftragsnummer", &TTeilnehmer::memAuftragsnummer).Public(),
    };
}

// The person list is made here and lives as long as the participant, so pointers from Personen()
// must not outlast it. The OnChange handler holds the bare participant pointer, which is sound
// because the participant owns the list.
TTeilnehmer::TTeilnehmer(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FPort(DefaultPort), FPasswort("vorplank"),
      FSchlüssel(WMisc::NewGUIDText()), FConnectionType(ConnectionTypeNone),
      FPersonen(std::make_unique<TPersonen>(this))
{
    // A change of a person or of the list marks the participant and its table.
    FPersonen->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    SetChanged(false);
}

TTeilnehmer::~TTeilnehmer() = default;

TTeilnehmers* TTeilnehmer::Parent() const
{
    return dynamic_cast<TTeilnehmers*>(Collection());
}

// ---------------------------------------------------------------------------
// TTeilnehmers

QUORVEX_FIELDS(TTeilnehmers)
{
    return {};
}

TTeilnehmer* TTeilnehmers::Add()
{
    TTeilnehmer* teilnehmer = TableUtils::TIndexedTable<TTeilnehmer>::Add();
    Change();
    return teilnehmer;
}

int TTeilnehmers::IndexOfBSNR(const QByteArray& BSNR) const
{
    // Compares bytes, so "ab1" does not find "AB1"; TeilnehmerOfBSNR does find it.
    return IndexOfRow(*this, [&](const TTeilnehmer& t) { return t.BSNR() == BSNR; });
}

TTeilnehmer* TTeilnehmers::TeilnehmerOfBSNR(const QByteArray& BSNR) const
{
    return FirstRow(*this, [&](const TTeilnehmer& t) { return SameText(t.BSNR(), BSNR); });
}

QByteArray TTeilnehmers::DisplayStringOfBSNR(const QByteArray& BSNR) const
{
    // The empty key is stopped first, because IndexOfBSNR would match it to a participant without
    // BSNR. Its -1 for no match becomes nullptr in ItemOrNone.
    const TTeilnehmer* t = BSNR.isEmpty() ? nullptr : TableUtils::ItemOrNone(*this, IndexOfBSNR(BSNR));
    return t ? t->DisplayString() : QByteArray("?");
}

QByteArray TTeilnehmers::DisplayStringOfBSNRAndLANR(const QByteArray& BSNR, const QByteArray& LANR) const
{
    // Both look-ups below would match an empty key to a row whose own field is empty.
    if (BSNR.isEmpty() || LANR.isEmpty())
        return "?";
    const TTeilnehmer* t = TableUtils::ItemOrNone(*this, IndexOfBSNR(BSNR));
    // The search stays within the first participant with this BSNR; a person listed under a later
    // one with the same BSNR gives "?".
    return t ? t->Personen()->DisplayStringOfLANR(LANR) : QByteArray("?");
}

TPerson* TTeilnehmers::PersonOfLANRPos(const QByteArray& LANR) const
{
    // A partial match at an earlier participant wins over an exact one at a later participant. An
    // empty key finds nobody, as ContainsKey refuses it.
    for (int i = 0; i < Count(); ++i)
        if (TPerson* person = GetItem(i)->Personen()->PersonOfLANRPos(LANR))
            return person;
    return nullptr;
}

bool TTeilnehmers::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    // Rows are matched by their ID, not by BSNR: a record with a known BSNR but a new ID is added
    // as a second participant, and the BSNR look-ups then return whichever comes first.
    return MergeRowBytes<TTeilnehmer>(*this, Bytes, HasAdded);
}
