/*
 * Fills in new patients, finds their practice and converts birth dates between typed text, stored
 * number and search text. A birth date is a double in which 0 means no date; ReadBirthDate keeps
 * that apart from unusable input, for which it returns no value.
 */
#include "client/model/PatientEditUtils.h"

#include "core/DateTimeUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FormatSettings.h"

namespace PatientEditUtils {

TPatient* NewPatient(TPatienten& Patienten, const TMandanten* Mandanten)
{
    TPatient* patient = Patienten.Add();
    patient->SetNachname("Neuer Patient");
    // With no practice or several, the choice is left open and both numbers stay as Add made them.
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
    // Otherwise an empty key would match the first practice that has no BSNR.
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

std::optional<double> ReadBirthDate(const QString& Text, double Today)
{
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return 0.0;
    const std::optional<double> read = DateFormat::TryStrToDate(text);
    if (!read)
        return std::nullopt;
    QDate date = DateFormat::ToQDate(*read);
    const QDate today = DateFormat::ToQDate(Today);
    // The year as typed: the digits after the last separator.
    const QString separator(FormatSettings::Current().DateSeparator);
    // With "." as separator, "1.2.60" has its last one at index 3, which leaves 6 - 3 - 1 = 2 year
    // digits.
    const qsizetype last = text.lastIndexOf(separator);
    const qsizetype yearDigits = text.size() - last - 1;
    // Two separators are required, so that the month in "1.2" is not taken for a year.
    const bool shortYear = text.count(separator) >= 2 && yearDigits >= 1 && yearDigits <= 2;
    // If "1.2.60" was read as 2060 and that is still to come, it becomes 1960. A typed 2060 is not
    // moved and is refused below.
    if (shortYear && date > today) {
        // 29.02.00 is no day of 1900: refused, not moved to another day.
        const QDate earlier(date.year() - 100, date.month(), date.day());
        if (!earlier.isValid())
            return std::nullopt;
        date = earlier;
    }
    // Today and 1 January 1900 themselves are accepted.
    if (!date.isValid() || date > today || date < QDate(1900, 1, 1))
        return std::nullopt;
    // Converted from date and not from *read, because the century may have changed.
    return DateFormat::FromQDate(date);
}

QStringList SearchFields(const TPatient& Patient)
{
    return {CodePage::AnsiToUnicode(Patient.Vorname()), CodePage::AnsiToUnicode(Patient.Nachname()),
            CodePage::AnsiToUnicode(Patient.VersichertenNummer()), BirthDateText(Patient.Geburtsdatum())};
}

void WriteSearchFields(const TPatient& Patient, TFoldedSearchTexts::TFieldWriter& Out,
                       TTextsByValue<QString>& BirthDates)
{
    // Keep the order the same as in SearchFields.
    Out.AnsiField(Patient.Vorname());
    Out.AnsiField(Patient.Nachname());
    Out.AnsiField(Patient.VersichertenNummer());
    Out.TextField(BirthDates(Patient.Geburtsdatum()));
}

} // namespace PatientEditUtils
