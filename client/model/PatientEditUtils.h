#pragma once
// The rules of the patient lists and the patient editor that need no widget:
// a new patient's defaults, the practice of a patient's BSNR, and the birth
// date's text both ways.
#include "client/model/FoldedSearchTexts.h"
#include "client/model/TextsByValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class TMandant;
class TMandanten;
class TPatient;
class TPatienten;

namespace PatientEditUtils {

// "Neu" refused while the service is away: the patient would be gone at the
// next reload.
inline const QString NeuNichtVerbunden =
    QStringLiteral("Keine Verbindung zum Dienst: ein neuer Patient kann jetzt nicht angelegt werden!");

// A new patient named "Neuer Patient"; with exactly one practice it takes that
// practice's BSNR, and the LANR of its only doctor when it has exactly one.
TPatient* NewPatient(TPatienten& Patienten, const TMandanten* Mandanten);

// The first practice whose BSNR equals the key exactly (a part of a number
// selects nothing); nullptr for an empty key.
TMandant* MandantOfBSNR(const TMandanten& Mandanten, const QByteArray& BSNR);

// "dd.mm.yyyy", empty for no date (0, as a new patient has).
QString BirthDateText(double Geburtsdatum);
// The hint of a birth date field whose text is no birth date.
inline const QString NoBirthDateHint =
    QStringLiteral("Kein gültiges Geburtsdatum (TT.MM.JJJJ): die Eingabe wird nicht gespeichert.");
// The typed birth date: 0 for an empty text (no date), nothing for a text that
// is no day of the calendar or lies after Today or before 1900. A year of one
// or two digits is the latest such year that is not after Today ("1.2.60" is
// 1960, never 2060).
std::optional<double> ReadBirthDate(const QString& Text, double Today);

// The texts the patient lists search, in order: Vorname, Nachname,
// VersichertenNummer, the birth date.
QStringList SearchFields(const TPatient& Patient);
// The same fields written into a list's kept search texts, the birth dates'
// texts from BirthDates (made of BirthDateText).
void WriteSearchFields(const TPatient& Patient, TFoldedSearchTexts::TFieldWriter& Out,
                       TTextsByValue<QString>& BirthDates);

} // namespace PatientEditUtils
