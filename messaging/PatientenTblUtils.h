#pragma once
// Patients with master data, insurance data and the practice and doctor they
// belong to. Globals: Patienten (the site's own patients), ReceiverPatienten
// (the patients of received orders) and BDTPatient (the patient of the last
// file the practice software dropped, in no table).
#include "messaging/TableUtils.h"

class TPatienten;

class TPatient : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TPatient, TVisibleCollectionItem);

public:
    explicit TPatient(TStreamableCollection* Collection);

    TPatienten* Parent() const;
    // The change handler of nested objects: marks the patient changed and
    // stamps Modified without a second notification.
    void OnChanged(TPersistent* Sender) override;
    // Empties the master and insurance data (not Krankenkasse,
    // Kostenträgerkennung and the identifiers) without marking the patient changed.
    void Clear();
    bool IsEmpty() const { return FNachname.isEmpty(); }
    // "Nachname, Vorname - birth date" (the date alone at midnight; no date
    // part for a birth date of 0.01 or less); empty without Nachname.
    QByteArray DisplayString() const;
    // DisplayString appended to Out (anything that takes 8-bit texts by +=),
    // the birth date's text given by DateText(Geburtsdatum) (DisplayDate's
    // text), for a caller that makes the texts of many rows and keeps their
    // dates' texts.
    template <class TOut, class TDateText> void AppendDisplayString(TOut& Out, TDateText&& DateText) const
    {
        if (FNachname.isEmpty())
            return;
        Out += FNachname;
        Out += ", ";
        Out += FVorname;
        Out += " - ";
        if (FGeburtsdatum > 0.01)
            Out += DateText(FGeburtsdatum);
    }
    // A birth date as DisplayString shows it.
    static QByteArray DisplayDate(double Geburtsdatum);
    // "Nachname, Vorname birth date" in the short date form.
    QByteArray DisplayNameGeb() const;
    QByteArray DisplayAnschrift() const;

    QUORVEX_PROPERTY(QByteArray, AISID);
    QUORVEX_PROPERTY(QByteArray, Anrede);
    QUORVEX_PROPERTY(QByteArray, Titel);
    QUORVEX_PROPERTY(QByteArray, Vorname);
    QUORVEX_PROPERTY(QByteArray, Nachname);
    QUORVEX_PROPERTY(QByteArray, Zusatz);
    QUORVEX_PROPERTY(double, Geburtsdatum);
    QUORVEX_PROPERTY(QByteArray, Geschlecht);
    QUORVEX_PROPERTY(QByteArray, Strasse);
    QUORVEX_PROPERTY(QByteArray, Plz);
    QUORVEX_PROPERTY(QByteArray, Ort);
    QUORVEX_PROPERTY(QByteArray, Land);
    QUORVEX_PROPERTY(QByteArray, Telefon);
    QUORVEX_PROPERTY(QByteArray, Mobil);
    QUORVEX_PROPERTY(QByteArray, Email);
    QUORVEX_PROPERTY(QByteArray, VersichertenNummer);
    QUORVEX_PROPERTY(QByteArray, VersichertenStatus);
    QUORVEX_PROPERTY(bool, Privat);
    QUORVEX_READ_PROPERTY(double, Created);
    QUORVEX_PROPERTY(double, Modified);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, LANR);
    QUORVEX_PROPERTY(QByteArray, Krankenkasse);
    QUORVEX_PROPERTY(QByteArray, Kostenträgerkennung);

public:
    // Counts filled lazily by the patients' views.
    qint32 Aufträge = 0;
    bool AufträgeBerechnet = false;
    qint32 Befunde = 0;
    bool BefundeBerechnet = false;

protected:
    void FillUnread() override;
};

class TPatienten : public TableUtils::TIndexedTable<TPatient>
{
    QUORVEX_CLASS(TPatienten, TableUtils::TIndexedTable<TPatient>);

public:
    TPatient* PatientOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    // First patient whose AISID / VersichertenNummer equals the key exactly;
    // none for an empty key.
    TPatient* PatientOfAISID(const QByteArray& AISID) const;
    TPatient* PatientOfEGK(const QByteArray& EGK) const;
    // First patient with both names equal ignoring case and a stored birth date
    // above 1.0 on the same day as the given one; none when a name is empty.
    TPatient* PatientOfStammdaten(const QByteArray& Vorname, const QByteArray& Nachname,
                                  double Geburtsdatum) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
    void ClearCache();
};

extern TPatienten* Patienten;
extern TPatient* BDTPatient;
extern TPatienten* ReceiverPatienten;
