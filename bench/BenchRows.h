/*
 * Fills patients, send jobs and received jobs with fixed sample values in which little more than
 * the row number N differs, so the same N sets the same fields on each run. MakeTable builds a
 * whole table by handing each new row and its index to one of the fillers, or to a caller's lambda
 * around one. A received job takes its lab order from a temporary send job filled with the same N.
 */
#pragma once
// Rows filled as the service's own code fills them, for the table benchmarks.
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"

#include <QByteArray>

#include <memory>

namespace BenchRows {

// A patient as the BDT import fills one.
inline void FillPatient(TPatient& P, int N)
{
    P.SetAISID(QByteArray::number(100000 + N));
    P.SetAnrede("Frau");
    P.SetVorname("Johanna");
    P.SetNachname("Mustermann-" + QByteArray::number(N));
    // The day number repeats after 20000 rows: N = 19999 gives 44999, N = 20000 gives 25000 again.
    P.SetGeburtsdatum(25000 + N % 20000);
    P.SetGeschlecht("W");
    P.SetStrasse("Lindenallee 17");
    P.SetPlz("50667");
    // One byte F6, the Latin-1 o umlaut; the escape ends at the l because that is no hex digit.
    P.SetOrt("K\xF6ln");
    P.SetTelefon("0221 1234567");
    P.SetVersichertenNummer("A" + QByteArray::number(123456789 + N));
    P.SetVersichertenStatus("1000");
    P.SetBSNR("123456700");
    P.SetLANR("987654321");
    P.SetKrankenkasse("AOK Rheinland");
    P.SetKostenträgerkennung("104212505");
}

// A lab order as the send-job editor fills one.
inline void FillSendJob(TSendJob& J, int N)
{
    J.SetTeilnehmerID("0F3A5C7E9B1D2F4A6C8E0B2D4F6A8C0E");
    J.SetMandantenID("1E2D3C4B5A69788796A5B4C3D2E1F001");
    J.SetBSNR("123456700");
    J.SetUserID("2A4C6E8F0B1D3F5A7C9E1B3D5F7A9C0B");
    // The same patient for each N; BenchTableFiles overwrites it after this call with the ID of a
    // patient in its table.
    J.SetPatientenID("3B5D7F9A1C3E5A7C9E1B3D5F7A9C0B2D");
    J.SetAuftragsnummer("123456700" + QByteArray::number(N));
    J.SetLANR("987654321");
    TLaborauftrag& L = *J.Laborauftrag();
    // Read back from the job, so the job's number must be set first.
    L.SetAuftragsnummer(J.Auftragsnummer());
    L.SetKrankenkasse("AOK Rheinland");
    L.SetNachname("Mustermann-" + QByteArray::number(N));
    L.SetVorname("Johanna");
    L.SetGeburtsdatum(25000);
    L.SetStrasse("Lindenallee 17");
    L.SetPlz("50667");
    L.SetOrt("K\xF6ln");
    L.SetKostenträgerkennung("104212505");
    L.SetVersichertenNummer("A123456789");
    L.SetVersichertenStatus("1000");
    L.SetBSNR("123456700");
    L.SetLANR("987654321");
    L.SetKurativ(true);
    L.SetGeschlecht("W");
    L.SetGroßesBlutbild(true);
    L.SetCRP(true);
    L.SetTSH(true);
}

// A received order as the partner server files one: the form the sending
// practice filled, copied into the job.
inline void FillReceiveJob(TReceiveJob& J, int N)
{
    J.SetTeilnehmerID("0F3A5C7E9B1D2F4A6C8E0B2D4F6A8C0E");
    J.SetMandantenID("1E2D3C4B5A69788796A5B4C3D2E1F001");
    J.SetBSNR("123456700");
    J.SetUserID("2A4C6E8F0B1D3F5A7C9E1B3D5F7A9C0B");
    J.SetPatientenID("3B5D7F9A1C3E5A7C9E1B3D5F7A9C0B2D");
    // The divisor is a double, since whole-number division would give 0 below N = 100000; N =
    // 50000 gives 46001.0.
    J.SetReceived(46000.5 + N / 100000.0);
    J.SetAuftragsnummer("123456700" + QByteArray::number(N));
    J.SetSendJobID("4C6E8A0B2D4F6A8C0E1B3D5F7A9C0B2D");
    J.SetFileName(QStringLiteral("/var/lib/quorvex/orders/order-%1.xml").arg(N));
    TSendJob form(nullptr);
    // The same N gives form and job the same order number, 1234567007 for N = 7.
    FillSendJob(form, N);
    J.Laborauftrag()->Assign(form.Laborauftrag());
}

// The caller owns the table; with Rows at 0 it stays empty and FillRow is not called.
template <class Table, class Fill> std::unique_ptr<Table> MakeTable(int Rows, Fill FillRow)
{
    auto table = std::make_unique<Table>();
    for (int i = 0; i < Rows; ++i)
        FillRow(*table->Add(), i);
    return table;
}

} // namespace BenchRows
