#pragma once
// Fills combo panels from the tables and from fixed value lists, selects the
// row of the given identifier (compared exactly) and sets the height of the
// open list. Nothing selected, for an empty or unknown identifier, shows an
// empty field rather than the text of an earlier choice.
#include "messaging/SendJobsTblUtils.h"

#include <QByteArray>
#include <QStringList>

class TComboPanel;
class TMandant;
class TMandanten;
class TPatienten;
class TTeilnehmers;

namespace FillManagerUtils {

// "Heute" ... "Gesamter Zeitraum", the rows of the period filter.
const QStringList& ZeitraumTexts();

// The period filter: the row of ActiveTimeFilter, or "Heute" when it is empty.
void UpdateZeitraumFilterInComboPanel(TComboPanel* Combo, const QByteArray& ActiveTimeFilter);
void UpdateMandantenInCombo(TComboPanel* Combo, const TMandanten& Mandanten, const QByteArray& MandantenID);
// The physicians of one practice; without a practice the list and the field
// are emptied and the list height stays.
void UpdateUserInCombo(TComboPanel* Combo, const TMandant* Mandant, const QByteArray& UserID);
void UpdatePatientenInCombo(TComboPanel* Combo, const TPatienten& Patienten, const QByteArray& PatientenID);
void UpdateTeilnehmerInCombo(TComboPanel* Combo, const TTeilnehmers& Teilnehmers,
                             const QByteArray& TeilnehmerID);
// The four types, identified by their number ("0" to "3").
void UpdateSendJobTypesInCombo(TComboPanel* Combo, TSendJobType SendJobType);
// The lab-order forms: "10A".
void UpdateLaborFormulareInCombo(TComboPanel* Combo, const QByteArray& FormularTyp);

} // namespace FillManagerUtils
