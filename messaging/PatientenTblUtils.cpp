/*
 * Implements the patient row and the table that searches, merges and resets such rows. A row keeps
 * its master data in streamed properties and next to them counts that the views fill in on demand.
 * The table offers three ways to find a patient: by the practice software's identifier, by
 * insurance number, or by names and birth date. Each search returns a pointer to a row of the
 * table, or null.
 */
#include "messaging/PatientenTblUtils.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <cmath>

TPatienten* Patienten = nullptr;
TPatient* BDTPatient = nullptr;
TPatienten* ReceiverPatienten = nullptr;

using namespace TableUtils;

// ---------------------------------------------------------------------------
// TPatient

QUORVEX_FIELDS(TPatient)
{
    return {
        QUORVEX_PROPERTY_FIELD(TPatient, AISID),
        QUORVEX_PROPERTY_FIELD(TPatient, Anrede),
        QUORVEX_PROPERTY_FIELD(TPatient, Titel),
        QUORVEX_PROPERTY_FIELD(TPatient, Vorname),
        QUORVEX_PROPERTY_FIELD(TPatient, Nachname),
        QUORVEX_PROPERTY_FIELD(TPatient, Zusatz),
        QUORVEX_PROPERTY_FIELD(TPatient, Geburtsdatum),
        QUORVEX_PROPERTY_FIELD(TPatient, Geschlecht),
        QUORVEX_PROPERTY_FIELD(TPatient, Strasse),
        QUORVEX_PROPERTY_FIELD(TPatient, Plz),
        QUORVEX_PROPERTY_FIELD(TPatient, Ort),
        QUORVEX_PROPERTY_FIELD(TPatient, Land),
        QUORVEX_PROPERTY_FIELD(TPatient, Telefon),
        QUORVEX_PROPERTY_FIELD(TPatient, Mobil),
        QUORVEX_PROPERTY_FIELD(TPatient, Email),
        QUORVEX_PROPERTY_FIELD(TPatient, VersichertenNummer),
        QUORVEX_PROPERTY_FIELD(TPatient, VersichertenStatus),
        QUORVEX_PROPERTY_FIELD(TPatient, Privat),
        QUORVEX_PROPERTY_FIELD(TPatient, Created),
        QUORVEX_PROPERTY_FIELD(TPatient, Modified),
        QUORVEX_PROPERTY_FIELD(TPatient, BSNR),
        QUORVEX_PROPERTY_FIELD(TPatient, LANR),
        QUORVEX_PROPERTY_FIELD(TPatient, Krankenkasse),
        QUORVEX_PROPERTY_FIELD(TPatient, Kostenträgerkennung),
        Field("Aufträge", &TPatient::Aufträge).Public(),
        Field("AufträgeBerechnet", &TPatient::AufträgeBerechnet).Public(),
        Field("Befunde", &TPatient::Befunde).Public(),
        Field("BefundeBerechnet", &TPatient::BefundeBerechnet).Public(),
    };
}

// A row made for reading is treated differently from a new one: FCreatedUnread carries that state
// over to FillUnread, which completes Created. The changed mark is reset last, so that setting up
// the row does not count as a change.
TPatient::TPatient(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    TableUtils::NewCreated(MadeForReading(), FCreated, FCreatedUnread);
    SetChanged(false);
}

void TPatient::FillUnread()
{
    TVisibleCollectionItem::FillUnread();
    TableUtils::FillCreated(FCreated, FCreatedUnread);
}

TPatienten* TPatient::Parent() const
{
    return dynamic_cast<TPatienten*>(Collection());
}

// The stamp follows the base class call, so whatever that call triggers still sees the previous
// Modified.
void TPatient::OnChanged(TPersistent* Sender)
{
    TVisibleCollectionItem::OnChanged(Sender);
    FModified = Clock::Now();
}

// Writes the fields directly instead of through the setters, which is why no change is reported.
// The list is kept by hand, so a new text property is cleared only if it is added here. The cached
// counts keep their values. Afterwards IsEmpty() is true, because Nachname is empty.
void TPatient::Clear()
{
    for (QByteArray* text :
         {&FAISID, &FAnrede, &FTitel, &FVorname, &FNachname, &FZusatz, &FGeschlecht, &FStrasse, &FPlz, &FOrt,
          &FLand, &FTelefon, &FMobil, &FEmail, &FVersichertenNummer, &FVersichertenStatus, &FBSNR, &FLANR})
        text->clear();
    FGeburtsdatum = 0;
    FPrivat = false;
    FCreated = 0;
    FModified = 0;
}

// Without a usable birth date the separator stays: "Muster" and "Eva" with date 0 give "Muster,
// Eva - ".
QByteArray TPatient::DisplayString() const
{
    QByteArray text;
    AppendDisplayString(text, &TPatient::DisplayDate);
    return text;
}

QByteArray TPatient::DisplayDate(double Geburtsdatum)
{
    return CodePage::UnicodeToAnsi(DateFormat::DateTimeToStr(Geburtsdatum));
}

QByteArray TPatient::DisplayNameGeb() const
{
    return FNachname + ", " + FVorname + ' ' + CodePage::UnicodeToAnsi(DateFormat::DateToStr(FGeburtsdatum));
}

QByteArray TPatient::DisplayAnschrift() const
{
    return FStrasse + ", " + FPlz + ' ' + FOrt;
}

// ---------------------------------------------------------------------------
// TPatienten

QUORVEX_FIELDS(TPatienten)
{
    return {};
}

TPatient* TPatienten::PatientOfAISID(const QByteArray& AISID) const
{
    // Without this test an empty key would match the first patient that has no AISID.
    if (AISID.isEmpty())
        return nullptr;
    return FirstRow(*this, [&](const TPatient& p) { return p.AISID() == AISID; });
}

TPatient* TPatienten::PatientOfEGK(const QByteArray& EGK) const
{
    if (EGK.isEmpty())
        return nullptr;
    return FirstRow(*this, [&](const TPatient& p) { return p.VersichertenNummer() == EGK; });
}

TPatient* TPatienten::PatientOfStammdaten(const QByteArray& Vorname, const QByteArray& Nachname,
                                          double Geburtsdatum) const
{
    if (Vorname.isEmpty() || Nachname.isEmpty())
        return nullptr;
    // Dates are compared as whole days: a stored 29221.5 and a given 29221.0 both truncate to
    // 29221 and match. The test for more than 1.0 keeps patients without a birth date out, since a
    // stored 0 would otherwise equal a given 0.
    const double day = std::trunc(Geburtsdatum);
    return FirstRow(*this, [&](const TPatient& p) {
        return p.Geburtsdatum() > 1.0 && std::trunc(p.Geburtsdatum()) == day &&
               SameText(p.Vorname(), Vorname) && SameText(p.Nachname(), Nachname);
    });
}

bool TPatienten::MergeBytes(const QByteArray& Bytes, bool& HasAdded)
{
    return MergeRowBytes<TPatient>(*this, Bytes, HasAdded);
}

// Resetting the flags makes the views count again; the zeros alone would pass for valid counts.
// These are plain members without setters, so no row is marked changed.
void TPatienten::ClearCache()
{
    for (int i = 0; i < Count(); ++i) {
        TPatient* p = GetItem(i);
        p->Aufträge = 0;
        p->AufträgeBerechnet = false;
        p->Befunde = 0;
        p->BefundeBerechnet = false;
    }
}
