/*
 * Turns an identifier held by a job into the text shown for the row it names. The practice and
 * participant functions hand a small lambda to one shared look-up, while the patient goes through
 * PatientOf, which also serves callers that need the row itself.
 */
#include "messaging/JobDisplayUtils.h"

#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

namespace JobDisplayUtils {

namespace {

template <class Table, class Text> QByteArray TextOf(const Table* T, const QByteArray& ID, Text Of)
{
    if (!T || ID.isEmpty())
        return {};
    const auto* row = TableUtils::RowOfID(*T, ID);
    // The text comes back by value, so it stays usable after the row has gone from the table.
    return row ? Of(*row) : QByteArray();
}

} // namespace

const TPatient* PatientOf(const TPatienten* Table, const QByteArray& ID)
{
    if (!Table || ID.isEmpty())
        return nullptr;
    return TableUtils::RowOfID(*Table, ID);
}

QByteArray PatientText(const TPatienten* Table, const QByteArray& ID)
{
    const TPatient* patient = PatientOf(Table, ID);
    return patient ? patient->DisplayString() : QByteArray();
}

QByteArray MandantText(const TMandanten* Table, const QByteArray& ID)
{
    return TextOf(Table, ID, [](const TMandant& m) { return m.Institutionsname(); });
}

QByteArray MandantBSNR(const TMandanten* Table, const QByteArray& ID)
{
    return TextOf(Table, ID, [](const TMandant& m) { return m.BSNR(); });
}

QByteArray TeilnehmerText(const TTeilnehmers* Table, const QByteArray& ID)
{
    return TextOf(Table, ID, [](const TTeilnehmer& t) { return t.DisplayString(); });
}

} // namespace JobDisplayUtils
