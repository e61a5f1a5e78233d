#pragma once
// The content of one lab order form: the patient's and insurer's data as the
// form carries them, the order data, the kind of treatment, the urgency flag
// and the tests ticked. Every send job and receive job owns one; it travels
// inside its job's record. Dates are day counts (Geburtsdatum, Auftragsdatum
// and AbnahmeDatum without time of day, AbnahmeZeit only the time of day).
#include "messaging/TableUtils.h"

#include <memory>

class TLaborauftrag : public TStreamableClass
{
    QUORVEX_CLASS(TLaborauftrag, TStreamableClass);

public:
    // Created now and the form type "10A", without marking the form changed.
    TLaborauftrag();
    // For reading a record into: without the clock until FillUnread.
    explicit TLaborauftrag(TableUtils::TForReading);
    // A job's form: new, or for reading (a job made for reading).
    static std::unique_ptr<TLaborauftrag> Make(bool ForReading);
    // After reading into a form made for reading: Created is now when the
    // record did not hold it.
    void FillUnread();

    QUORVEX_READ_PROPERTY(double, Created);
    QUORVEX_PROPERTY(QByteArray, Auftragsnummer);
    QUORVEX_PROPERTY(QByteArray, Krankenkasse);
    QUORVEX_PROPERTY(QByteArray, Titel);
    QUORVEX_PROPERTY(QByteArray, Nachname);
    QUORVEX_PROPERTY(QByteArray, Vorname);
    QUORVEX_PROPERTY(double, Geburtsdatum);
    QUORVEX_PROPERTY(QByteArray, Strasse);
    QUORVEX_PROPERTY(QByteArray, Plz);
    QUORVEX_PROPERTY(QByteArray, Ort);
    QUORVEX_PROPERTY(QByteArray, Kostenträgerkennung);
    QUORVEX_PROPERTY(QByteArray, VersichertenNummer);
    QUORVEX_PROPERTY(QByteArray, VersichertenStatus);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, LANR);
    QUORVEX_PROPERTY(double, Auftragsdatum);
    QUORVEX_PROPERTY(bool, Kurativ);
    QUORVEX_PROPERTY(bool, Präventiv);
    QUORVEX_PROPERTY(bool, BeiBelegärtzlicherBehandlung);
    QUORVEX_PROPERTY(bool, UnfallUnfallfolgen);
    QUORVEX_PROPERTY(QByteArray, KnappschaftsKennziffer);
    QUORVEX_PROPERTY(QByteArray, Geschlecht);
    QUORVEX_PROPERTY(QByteArray, SSW);
    QUORVEX_PROPERTY(QByteArray, ZusätzlicheAngabenZuUntersuchung);
    QUORVEX_PROPERTY(double, AbnahmeDatum);
    QUORVEX_PROPERTY(double, AbnahmeZeit);
    // The urgency flag, then the tests of the form.
    QUORVEX_PROPERTY(bool, BefundEilt);
    QUORVEX_PROPERTY(bool, GroßesBlutbild);
    QUORVEX_PROPERTY(bool, KleinesBlutbild);
    QUORVEX_PROPERTY(bool, HbA1c);
    QUORVEX_PROPERTY(bool, Retikulozyten);
    QUORVEX_PROPERTY(bool, Blutsenkung);
    QUORVEX_PROPERTY(bool, Harnstreifentest32880);
    QUORVEX_PROPERTY(bool, NüchternPlasmaGlukose32881);
    QUORVEX_PROPERTY(bool, Lipidprofil32882);
    QUORVEX_PROPERTY(bool, AlkalischePhosphatase);
    QUORVEX_PROPERTY(bool, Amylase);
    QUORVEX_PROPERTY(bool, ASL);
    QUORVEX_PROPERTY(bool, BilirubinDirekt);
    QUORVEX_PROPERTY(bool, BilirubinGesamt);
    QUORVEX_PROPERTY(bool, Calcium);
    QUORVEX_PROPERTY(bool, Cholesterin);
    QUORVEX_PROPERTY(bool, Chollinesterase);
    QUORVEX_PROPERTY(bool, CK);
    QUORVEX_PROPERTY(bool, CRP);
    QUORVEX_PROPERTY(bool, Eisen);
    QUORVEX_PROPERTY(bool, EiweißElektrophorese);
    QUORVEX_PROPERTY(bool, EiweißGesamt);
    QUORVEX_PROPERTY(bool, GammaGT);
    QUORVEX_PROPERTY(bool, Glukose);
    QUORVEX_PROPERTY(bool, GOTASAT);
    QUORVEX_PROPERTY(bool, GPTALAT);
    QUORVEX_PROPERTY(bool, Harnsäure);
    QUORVEX_PROPERTY(bool, Harnstoff);
    QUORVEX_PROPERTY(bool, HDLCholesterin);
    QUORVEX_PROPERTY(bool, IgA);
    QUORVEX_PROPERTY(bool, IgG);
    QUORVEX_PROPERTY(bool, IgM);
    QUORVEX_PROPERTY(bool, Kalium);
    QUORVEX_PROPERTY(bool, Kreatinin);
    QUORVEX_PROPERTY(bool, KreatininClearance);
    QUORVEX_PROPERTY(bool, LDH);
    QUORVEX_PROPERTY(bool, LDHCholesterin);
    QUORVEX_PROPERTY(bool, Lipase);
    QUORVEX_PROPERTY(bool, Natrium);
    QUORVEX_PROPERTY(bool, OPVorbereitung32125);
    QUORVEX_PROPERTY(bool, PhosphatAnorganisch);
    QUORVEX_PROPERTY(bool, Transferrin);
    QUORVEX_PROPERTY(bool, Triglyceride);
    QUORVEX_PROPERTY(bool, TSH);
    QUORVEX_PROPERTY(bool, Glukose1);
    QUORVEX_PROPERTY(bool, Glukose2);
    QUORVEX_PROPERTY(bool, Glukose3);
    QUORVEX_PROPERTY(bool, Glukose4);
    QUORVEX_PROPERTY(bool, Status);
    QUORVEX_PROPERTY(bool, Mikroalbumin);
    QUORVEX_PROPERTY(bool, GlukoseUrin);
    QUORVEX_PROPERTY(bool, Sediment);
    QUORVEX_PROPERTY(bool, Quick);
    QUORVEX_PROPERTY(bool, QuickUnterMarcumarTherapie);
    QUORVEX_PROPERTY(bool, Thrombinzeit);
    QUORVEX_PROPERTY(bool, PTT);
    QUORVEX_PROPERTY(bool, Sonstiges);
    QUORVEX_PROPERTY(QByteArray, FormularTyp);
};
