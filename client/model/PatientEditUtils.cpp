#include "client/model/PatientEditUtils.h"

#include "core/DateTimeUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"

namespace PatientEditUtils {

TPatient* NewPatient(TPatienten& Patienten, const TMandanten* Mandanten)
{
    TPatient* patient = Patienten.Add();
    patient->SetNachname("Neuer Patient");
    if (Mandanten && Mandanten->Count() == 1) {
        const TMandant* mandant = Mandanten->GetItem(0);
        patient->SetBSNR(mandant->BSNR());
        if (mandant->Users()->Count() == 1)
            patient->SetLANR(mandant->Users()->GetItem(0)->LANR());
    }
    return patient;
}

TMandant* MandantOfBSNR(const TMandanten& Mandanten, const QByteArray& BSNR)
{
    if (BSNR.isEmpty())
        return nullptr;
    for (int i = 0; i < Mandanten.Count(); ++i)
        if (Mandanten.GetItem(i)->BSNR() == BSNR)
            return Mandanten.GetItem(i);
    return nullptr;
}

QString BirthDateText(double Geburtsdatum)
{
    return DateTimeUtils::DateTimeToText("dd/mm/yyyy", Geburtsdatum);
}

double ParseBirthDate(const QString& Text)
{
    return DateTimeUtils::TextToDateDef(Text.trimmed());
}

QStringList SearchFields(const TPatient& Patient)
{
    return {CodePage::AnsiToUnicode(Patient.Vorname()), CodePage::AnsiToUnicode(Patient.Nachname()),
            CodePage::AnsiToUnicode(Patient.VersichertenNummer()), BirthDateText(Patient.Geburtsdatum())};
}

void WriteSearchFields(const TPatient& Patient, TFoldedSearchTexts::TFieldWriter& Out,
                       TTextsByValue<QString>& BirthDates)
{
    Out.AnsiField(Patient.Vorname());
    Out.AnsiField(Patient.Nachname());
    Out.AnsiField(Patient.VersichertenNummer());
    Out.TextField(BirthDates(Patient.Geburtsdatum()));
}

} // namespace PatientEditUtils
