#pragma once
// Helpers of the service tests: the practice tables of a service for the
// lifetime of a fixture, and rows filled the way a received order leaves them.
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"

#include <QByteArray>

// The service's global tables, empty, for the lifetime of the object.
class TScopedServiceTables
{
public:
    TScopedServiceTables() { CreatePracticeDataGlobals(TProgramKind::Service); }
    ~TScopedServiceTables() { FreePracticeDataGlobals(); }
    TScopedServiceTables(const TScopedServiceTables&) = delete;
    TScopedServiceTables& operator=(const TScopedServiceTables&) = delete;
};

// An identifier of 32 hex digits made of one repeated digit, easy to spot.
inline QByteArray RepeatedID(char Digit)
{
    return QByteArray(32, Digit);
}

// A receive job with its sending practice and patient in the received tables
// (identifiers from Digit) and the order number given.
inline TReceiveJob* AddReceivedOrder(const QByteArray& Auftragsnummer, char Digit = '1')
{
    TMandant* sender = ReceiverMandanten->Add();
    sender->SetID(QByteArray(RepeatedID(Digit)).replace(0, 1, "A"));
    TPatient* patient = ReceiverPatienten->Add();
    patient->SetID(QByteArray(RepeatedID(Digit)).replace(0, 1, "B"));
    patient->SetNachname("Muster");
    TReceiveJob* job = ReceiveJobs->Add();
    job->SetMandantenID(sender->ID());
    job->SetPatientenID(patient->ID());
    job->SetAuftragsnummer(Auftragsnummer);
    job->SetBSNR("123456700");
    job->SetUserID(QByteArray(RepeatedID(Digit)).replace(0, 1, "C"));
    job->SetSendJobID(QByteArray(RepeatedID(Digit)).replace(0, 1, "D"));
    return job;
}
