#pragma once
// The texts a job row shows of the rows it refers to by identifier. Each looks
// only when the identifier is not empty, ignores its case and gives an empty
// text when the table is missing or holds no such row.
#include <QByteArray>

class TMandanten;
class TPatient;
class TPatienten;
class TTeilnehmers;

namespace JobDisplayUtils {

// The patient PatientText shows, nullptr for none.
const TPatient* PatientOf(const TPatienten* Table, const QByteArray& ID);
// The patient's DisplayString.
QByteArray PatientText(const TPatienten* Table, const QByteArray& ID);
// The practice's Institutionsname.
QByteArray MandantText(const TMandanten* Table, const QByteArray& ID);
QByteArray MandantBSNR(const TMandanten* Table, const QByteArray& ID);
// The participant's Institution.
QByteArray TeilnehmerText(const TTeilnehmers* Table, const QByteArray& ID);

} // namespace JobDisplayUtils
