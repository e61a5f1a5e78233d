#pragma once
// The table files of an installation whose large tables hold Rows rows each:
// a practice that is a laboratory as well, every order belonging to a patient,
// every result to an order.
#include "bench/BenchRows.h"
#include "messaging/BefundJobsTblUtils.h"
#include "tests/support/service/ServiceInstallation.h"

#include <QDir>

namespace BenchTableFiles {

inline bool WriteTables(const ServiceTestSupport::TInstallation& Installation, int Rows)
{
    QDir().mkpath(Installation.Database());
    const auto path = [&](const char* Name) { return Installation.Database(QString::fromLatin1(Name)); };
    auto patienten = BenchRows::MakeTable<TPatienten>(Rows, BenchRows::FillPatient);
    auto jobs = BenchRows::MakeTable<TSendJobs>(Rows, [&](TSendJob& J, int N) {
        BenchRows::FillSendJob(J, N);
        J.SetPatientenID(patienten->GetItem((N * 7) % Rows)->ID());
    });
    const auto fillBefund = [&](TBefundJob& B, int N) {
        const TSendJob& job = *jobs->GetItem(N);
        B.SetAuftragsnummer(job.Auftragsnummer());
        B.SetAuftragsNummerRaw(job.Auftragsnummer());
        B.SetPatientenID(job.PatientenID());
        B.SetSendJobID(job.ID());
    };
    return patienten->SaveToFile(path("Patienten.bin")) && jobs->SaveToFile(path("SendJobs.bin")) &&
           BenchRows::MakeTable<TReceiveJobs>(Rows, BenchRows::FillReceiveJob)
               ->SaveToFile(path("ReceiveJobs.bin")) &&
           BenchRows::MakeTable<TBefundJobs>(Rows, fillBefund)->SaveToFile(path("BefundJobs.bin")) &&
           BenchRows::MakeTable<TBefundJobs>(Rows, fillBefund)->SaveToFile(path("ReceiverBefundJobs.bin"));
}

} // namespace BenchTableFiles
