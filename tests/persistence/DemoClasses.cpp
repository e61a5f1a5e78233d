/*
 * Gives the demo classes their field lists, which link a stored name to a member or to a getter
 * and setter. The order of a list is the order of the fields in the record, and inherited fields
 * are not repeated because the parent class supplies them. The constructor of TDemoPatient also
 * connects its nested objects to the row.
 */
#include "tests/persistence/DemoClasses.h"

QUORVEX_FIELDS(TDemoRecord)
{
    return {
        Field("Text", &TDemoRecord::Text),
        Field("Flag", &TDemoRecord::Flag),
        Field("Child", &TDemoRecord::Child),
    };
}

QUORVEX_FIELDS(TDemoRecordOld)
{
    return {Field("Text", &TDemoRecordOld::Text)};
}

QUORVEX_FIELDS(TDemoRecordNew)
{
    // Starts with the same three fields in the same order as TDemoRecord and puts Extra behind
    // them, so the shared fields keep their places.
    return {
        Field("Text", &TDemoRecordNew::Text),
        Field("Flag", &TDemoRecordNew::Flag),
        Field("Child", &TDemoRecordNew::Child),
        Field("Extra", &TDemoRecordNew::Extra),
    };
}

QUORVEX_FIELDS(TDemoAddress)
{
    // FStreet is private, so reading and writing go through the two methods.
    return {Field("Street", &TDemoAddress::Street, &TDemoAddress::SetStreet)};
}

QUORVEX_FIELDS(TDemoVisit)
{
    return {
        Field("Date", &TDemoVisit::Date),
        Field("Reason", &TDemoVisit::Reason),
    };
}

QUORVEX_FIELDS(TDemoVisits)
{
    return {};
}

TDemoPatient::TDemoPatient(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), Address(std::make_unique<TDemoAddress>()),
      VisitList(std::make_unique<TDemoVisits>())
{
    // Changes deep inside reach this row and so the table.
    VisitList->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    Address->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    // A QBuffer has to be open before it can be read or written.
    Scan.open(QIODevice::ReadWrite);
    // Comes last so that a new row starts out unchanged.
    SetChanged(false);
}

QUORVEX_FIELDS(TDemoPatient)
{
    // DisplayText has a getter and no setter, which makes it read-only. Public() keeps it out of
    // the record and out of lookups that do not ask for public fields.
    return {
        Field("Name", &TDemoPatient::Name, &TDemoPatient::SetName),
        Field("Note", &TDemoPatient::Note),
        Field("Born", &TDemoPatient::Born),
        Field("Visits", &TDemoPatient::Visits),
        Field("State", &TDemoPatient::State),
        Field("Insured", &TDemoPatient::Insured),
        Field("Seen", &TDemoPatient::Seen),
        Field("Counter", &TDemoPatient::Counter),
        Field("Lines", &TDemoPatient::Lines),
        Field("Address", &TDemoPatient::Address),
        Field("VisitList", &TDemoPatient::VisitList),
        Field("Scan", &TDemoPatient::Scan),
        Field("DisplayText", &TDemoPatient::DisplayText).Public(),
    };
}

QUORVEX_FIELDS(TDemoPatients)
{
    return {};
}
