/*
 * Holds the field list of the lab order form and the two ways a form comes into being. A new form
 * takes its creation time from the clock at once. A form meant to be filled from a record leaves
 * the clock alone and notes that Created is still open; FillUnread settles that after the reading.
 * Make picks between the two, so a job passes its own reading mode on to its form.
 */
#include "messaging/LaborauftragUtils.h"

#include "platform/Clock.h"

// Names the members of the form for the persistence layer. The list holds each property the header
// declares, in the same order; a property added there needs its line here as well. FCreatedUnread
// is left out on purpose: it only describes how far the reading has come and is no part of the
// form.
QUORVEX_FIELDS(TLaborauftrag)
{
    return {
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Created),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Auftragsnummer),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Krankenkasse),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Titel),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Nachname),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Vorname),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Geburtsdatum),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Strasse),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Plz),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Ort),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Kostenträgerkennung),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, VersichertenNummer),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, VersichertenStatus),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, BSNR),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, LANR),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Auftragsdatum),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Kurativ),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Präventiv),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, BeiBelegärtzlicherBehandlung),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, UnfallUnfallfolgen),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, KnappschaftsKennziffer),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Geschlecht),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, SSW),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, ZusätzlicheAngabenZuUntersuchung),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, AbnahmeDatum),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, AbnahmeZeit),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, BefundEilt),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, GroßesBlutbild),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, KleinesBlutbild),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, HbA1c),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Retikulozyten),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Blutsenkung),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Harnstreifentest32880),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, NüchternPlasmaGlukose32881),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Lipidprofil32882),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, AlkalischePhosphatase),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Amylase),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, ASL),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, BilirubinDirekt),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, BilirubinGesamt),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Calcium),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Cholesterin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Chollinesterase),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, CK),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, CRP),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Eisen),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, EiweißElektrophorese),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, EiweißGesamt),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, GammaGT),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Glukose),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, GOTASAT),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, GPTALAT),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Harnsäure),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Harnstoff),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, HDLCholesterin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, IgA),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, IgG),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, IgM),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Kalium),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Kreatinin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, KreatininClearance),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, LDH),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, LDHCholesterin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Lipase),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Natrium),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, OPVorbereitung32125),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, PhosphatAnorganisch),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Transferrin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Triglyceride),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, TSH),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Glukose1),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Glukose2),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Glukose3),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Glukose4),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Status),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Mikroalbumin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, GlukoseUrin),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Sediment),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Quick),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, QuickUnterMarcumarTherapie),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Thrombinzeit),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, PTT),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, Sonstiges),
        QUORVEX_PROPERTY_FIELD(TLaborauftrag, FormularTyp),
    };
}

namespace {

// One shared text for every form; a read "10A" keeps sharing it.
const QByteArray& FirstFormularTyp()
{
    // Built on the first call, which C++ makes safe between threads, and kept until the program
    // ends. QByteArray shares its data between copies, so each form adds a reference instead of an
    // allocation; a form whose text is changed gets its own data and the others keep "10A".
    static const QByteArray text("10A");
    return text;
}

} // namespace

// Both values go straight into the members and past the setters, which is why a form just made
// does not count as changed.
TLaborauftrag::TLaborauftrag() : FCreated(Clock::Now()), FFormularTyp(FirstFormularTyp()) {}

// FCreated gets no time here, so it means nothing until the record or FillUnread has supplied one;
// the flag records that. The form type is preset as for a new form and stays "10A" unless the
// reading replaces it.
TLaborauftrag::TLaborauftrag(TableUtils::TForReading) : FCreatedUnread(true), FFormularTyp(FirstFormularTyp())
{
}

// The caller owns the form. With ForReading true the work is only half done: the record must be
// read and FillUnread called before Created can be relied on. With false the form is complete on
// return.
std::unique_ptr<TLaborauftrag> TLaborauftrag::Make(bool ForReading)
{
    return ForReading ? std::make_unique<TLaborauftrag>(TableUtils::TForReading())
                      : std::make_unique<TLaborauftrag>();
}

// Must come after the reading, since only then is it known whether the record held Created. A form
// from the default constructor already has its time and does not need this step.
void TLaborauftrag::FillUnread()
{
    TableUtils::FillCreated(FCreated, FCreatedUnread);
}
