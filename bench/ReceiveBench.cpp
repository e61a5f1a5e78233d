// The partner server's two jobs without the network: received lab orders
// (decrypting, filing, the copy, the XML order and the journal append before
// the acknowledgement) with 0, 10,000 and 100,000 receive jobs already
// filed, one at a time and in batches of 50, against writing the three table
// files once (what each order cost before); and the
// answer to a result request with a 20 MB PDF (reading both files and
// streaming the message), against reading the two files alone. The peak
// resident size of the whole process so far is reported as a counter.
#include "core/BaseManagers.h"
#include "core/CryptUtils.h"
#include "core/FolderDefs.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/FileSystem.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/LDTManagerUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "service/TCPClientItemUtils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

const QByteArray Key = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const QByteArray BSNR = "123456700";

// The peak resident size of the process so far, in MiB.
double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The service's tables and the managers the partner server works with, over
// a database folder of its own; the application is shared with the other
// benchmarks of the process.
class TReceiveBenchSite
{
public:
    TReceiveBenchSite()
    {
        static int argc = 1;
        static char name[] = "quorvex_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication application(argc, argv);
        CreateBaseManagers();
        FPreviousDatabase = FolderDefs::DatabaseFolder;
        FolderDefs::DatabaseFolder = FRoot.path() + QStringLiteral("/Database");
        QDir().mkpath(FolderDefs::DatabaseFolder);
        CreatePracticeDataGlobals(TProgramKind::Service);
        BaseManagers::CreateOnce(FileHandlerService);
        BaseManagers::CreateOnce(LDTManager);
        BaseManagers::CreateOnce(ReceiveManager);
        ServiceOptions->SetMeinSchlüssel(QString::fromLatin1(Key));
        ServiceOptions->SetPfadZumKIS(FRoot.path() + QStringLiteral("/KIS"));
        Mandanten->Add()->SetInstitutionsname("Labor Nord");
        ReceiverMandanten->Add()->SetBSNR(BSNR);
        // A socket needs the application.
        Client = std::make_unique<TTCPClientItemEx>();
    }
    ~TReceiveBenchSite()
    {
        Client.reset();
        BaseManagers::Free(ReceiveManager);
        BaseManagers::Free(LDTManager);
        BaseManagers::Free(FileHandlerService);
        FreePracticeDataGlobals();
        FolderDefs::DatabaseFolder = FPreviousDatabase;
        // The protocol entries posted meanwhile.
        QCoreApplication::processEvents();
    }

    // A partner connection, connected but without its framing: what is sent
    // to it is streamed but goes nowhere.
    std::unique_ptr<TTCPClientItemEx> Client;

    // Connects the client to a listener of its own (a result request stops
    // at a closed connection).
    void ConnectClient()
    {
        FListener.listen(QHostAddress::LocalHost);
        Client->connectToHost(QHostAddress::LocalHost, FListener.serverPort());
        Client->waitForConnected(5000);
        FListener.waitForNewConnection(5000);
    }

private:
    QTemporaryDir FRoot;
    QString FPreviousDatabase;
    QTcpServer FListener;
};

QByteArray Encrypted(const QByteArray& Plain)
{
    QByteArray cipher;
    CryptUtils::EncryptAES128String(Plain, Key, cipher);
    return cipher;
}

// A lab order as a practice's service sends it, each with new identifiers.
class TOrderSource
{
public:
    TOrderSource()
    {
        FPractice = FPractices.Add();
        FPractice->SetBSNR(BSNR);
        FPractice->SetInstitutionsname("Praxis am Markt");
        FUser = FPractice->Users()->Add();
        FPatient = FPatients.Add();
        FPatient->SetNachname("Meier");
        FPatient->SetVorname("Anna");
        FPatient->SetGeburtsdatum(30000);
    }

    std::unique_ptr<TSocketMessage> Next()
    {
        TSendJob* job = FJobs.Add();
        job->SetTeilnehmerID("0F3A9C1E2B4D6F8091A2B3C4D5E6F7A8");
        job->SetMandantenID(FPractice->ID());
        job->SetUserID(FUser->ID());
        job->SetPatientenID(FPatient->ID());
        job->SetBSNR(BSNR);
        job->SetAuftragsnummer("1234567004711");
        job->Laborauftrag()->SetGroßesBlutbild(true);
        std::unique_ptr<TSocketMessage> message =
            CreateSocketMessage(MessageTypeServiceCommand, msLaborauftrag, FPractice->SaveToString(),
                                FUser->SaveToString(), {}, Encrypted(FPatient->SaveToString()),
                                Encrypted(job->SaveToString()), UpdateActionEmpty, job->ID());
        FJobs.Delete(0);
        return message;
    }

private:
    TMandanten FPractices;
    TPatienten FPatients;
    TSendJobs FJobs;
    TMandant* FPractice;
    TUser* FUser;
    TPatient* FPatient;
};

void FillReceiveJobs(int Count)
{
    for (int i = 0; i < Count; ++i) {
        TReceiveJob* job = ReceiveJobs->Add();
        job->SetAuftragsnummer("4711" + QByteArray::number(100000 + i));
        job->SetSendJobID("1E2B4D6F8091A2B3C4D5E6F7A80F3A9C");
        job->Laborauftrag()->SetNachname("Musterfrau");
    }
}

// The durable step of the orders read, to their acknowledgements: the loop
// runs until the kernel's syncs are through.
void KeepOrdersRead()
{
    QCoreApplication::processEvents();
    while (ReceiveManager->IsKeeping())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Orders arrive in batches of range(1) (as a sender's pass delivers them
// back to back); each batch is kept in one durable step once the messages at
// hand are read, and then every order is acknowledged.
void BM_ReceiveOrder(benchmark::State& State)
{
    TReceiveBenchSite site;
    site.ConnectClient();
    FillReceiveJobs(int(State.range(0)));
    const int batch = int(State.range(1));
    TOrderSource orders;
    // One order first, untimed: the first one looks at every stored job once
    // (those whose identifier does not come from their sending).
    ReceiveManager->ReceiveLaborauftrag(site.Client.get(), *orders.Next());
    KeepOrdersRead();
    const int before = ReceiveJobs->Count();
    std::vector<std::unique_ptr<TSocketMessage>> messages;
    for (auto _ : State) {
        State.PauseTiming();
        messages.clear();
        for (int i = 0; i < batch; ++i)
            messages.push_back(orders.Next());
        State.ResumeTiming();
        for (const auto& message : messages)
            ReceiveManager->ReceiveLaborauftrag(site.Client.get(), *message);
        // The durable step runs once the messages at hand are through.
        KeepOrdersRead();
    }
    if (ReceiveJobs->Count() - before != State.iterations() * batch)
        State.SkipWithError("not every order was filed");
    State.SetItemsProcessed(State.iterations() * batch);
    State.counters["ProcessPeakMiB"] = PeakMiB();
}
BENCHMARK(BM_ReceiveOrder)
    ->Args({0, 1})
    ->Args({0, 50})
    ->Args({10000, 50})
    ->Args({100000, 50})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the path above cost before orders were kept in batches: the three
// received tables written the same durable way for every order.
void BM_ReceiveOrderBaselineTableSave(benchmark::State& State)
{
    TReceiveBenchSite site;
    FillReceiveJobs(int(State.range(0)));
    for (auto _ : State) {
        ReceiverMandanten->SaveToFile(FileHandlerService->GetReceiverMandantenBinFile());
        ReceiverPatienten->SaveToFile(FileHandlerService->GetReceiverPatientenBinFile());
        ReceiveJobs->SaveToFile(FileHandlerService->GetReceiveJobsBinFile());
    }
}
BENCHMARK(BM_ReceiveOrderBaselineTableSave)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The sender of the archived result: only it may fetch the result.
const QByteArray Sender = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// A result with its archived files: an LDT of 20 KB and a PDF of 20 MB.
TBefundJob* ArchiveBefund(QString& LDT, QString& PDF)
{
    const QString folder = TReceiveManager::ZurPraxisFolder();
    QDir().mkpath(folder);
    LDT = folder + QStringLiteral("/4711_1-K1.LDT");
    PDF = folder + QStringLiteral("/4711_1-K1.PDF");
    FileSystem::WriteWholeFile(LDT, QByteArray(20 * 1024, 'L'));
    FileSystem::WriteWholeFile(PDF, QByteArray(20 * 1024 * 1024, 'P'));
    TBefundJob* job = BefundJobs->Add();
    job->SetBSNR(BSNR);
    job->SetAuftragsnummer("4711");
    job->SetMandantenID(Sender);
    job->SetLDTDateiname(LDT.toLocal8Bit());
    job->SetPDFDateiname(PDF.toLocal8Bit());
    return job;
}

void BM_AnswerResult20MBPdf(benchmark::State& State)
{
    TReceiveBenchSite site;
    QString ldt;
    QString pdf;
    ArchiveBefund(ldt, pdf);
    site.ConnectClient();
    if (site.Client->state() != QAbstractSocket::ConnectedState) {
        State.SkipWithError("no loopback connection");
        return;
    }
    // Asked for by the practice that ordered it, so the answer carries both
    // files (a request the service refuses costs next to nothing).
    std::unique_ptr<TSocketMessage> request =
        CreateSocketMessage(MessageTypeServiceCommand, msBefundeAnfragen, Sender, BSNR, "4711");
    constexpr qint64 files = 20 * 1024 + 20 * 1024 * 1024;
    for (auto _ : State) {
        const qint64 before = site.Client->OutputBytes;
        ReceiveManager->BefundeAnfragen(site.Client.get(), *request);
        // The answer takes its further steps in later turns of the loop.
        while (ReceiveManager->AnswersWaiting() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (site.Client->OutputBytes - before < files) {
            State.SkipWithError("the result was not streamed");
            return;
        }
    }
    State.SetBytesProcessed(State.iterations() * files);
    State.counters["ProcessPeakMiB"] = PeakMiB();
}
BENCHMARK(BM_AnswerResult20MBPdf)->Unit(benchmark::kMillisecond);

// The floor: the two files read whole.
void BM_AnswerResultBaselineRead(benchmark::State& State)
{
    TReceiveBenchSite site;
    QString ldt;
    QString pdf;
    ArchiveBefund(ldt, pdf);
    for (auto _ : State) {
        QByteArray a;
        QByteArray b;
        FileSystem::ReadWholeFile(ldt, a);
        FileSystem::ReadWholeFile(pdf, b);
        benchmark::DoNotOptimize(b.data());
    }
    State.SetBytesProcessed(State.iterations() * (20 * 1024 + 20 * 1024 * 1024));
}
BENCHMARK(BM_AnswerResultBaselineRead)->Unit(benchmark::kMillisecond);

} // namespace
