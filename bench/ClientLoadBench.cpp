// Desktop clients loading every table from a real QuorvexSrv process over TLS
// on loopback, with 100,000 send jobs and 100,000 receive jobs (each with its
// lab order) and 100,000 patients in the table files. The floors, measured in
// the same run on the same process: for memory, the service's resident size
// once it has loaded the tables and no client has asked for anything (the
// tables' own size); for time, one client loading alone.
//
// Reported: the service's peak resident size while twenty clients load at
// once, as a multiple of the tables' own size (peak_of_own; the goal is about
// 2), and each of the twenty clients' load time against one client's alone
// (mean_of_floor and slowest_of_floor: 1.0 would be as fast as alone). The
// clients share this process's one thread, so twenty clients' TLS and
// message work is in their times; with QUORVEX_BENCH_CLIENT_PROCESSES set
// each is a process of its own. QUORVEX_BENCH_SERVICE, when set, names the service program to
// measure instead of the one built with this benchmark.
//
// Twenty client processes and the service compete for the machine's cores,
// so with client processes the CPU seconds are told as well: the service's
// for one client alone and for the twenty (service_cpu_of_twenty_alone: 1/20
// when the twenty cost it no more than one), how busy the service was while
// the twenty loaded (service_busy: 1.0 is one core all the time, the service
// being the limit), and the least mean time the cores allow for the CPU the
// twenty and the service used (cores_allow_s; mean_of_cores_allow is that
// over the measured mean, 1.0 being as fast as the cores allow with nothing
// else running on them).
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchRows.h"
#include "bench/LoadingClient.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/service/ServiceInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

using ProcessStatus::ResetPeak;
using ProcessStatus::StatusKB;

constexpr int JobRows = 100000;
constexpr int PatientRows = 100000;
constexpr int Clients = 20;
constexpr int LoadWaitMs = 600000;

// The CPU seconds a process has used, user and system; -1 when unknown.
double CpuSeconds(qint64 Pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold blanks, in brackets.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// A client of its own process: this program started again with these set.
// It logs in, says "READY", loads every table once the go file exists and
// says "LOAD", its seconds and the CPU seconds it used meanwhile.
const char* const ClientPortVariable = "QUORVEX_BENCH_CLIENT_PORT";
const char* const ClientNumberVariable = "QUORVEX_BENCH_CLIENT_NUMBER";
const char* const GoFileVariable = "QUORVEX_BENCH_GO_FILE";

void BM_LoadingClientProcess(benchmark::State& State)
{
    BenchApplication::Ensure();
    const auto port = quint16(qEnvironmentVariableIntValue(ClientPortVariable));
    const int number = qEnvironmentVariableIntValue(ClientNumberVariable);
    const QString go = qEnvironmentVariable(GoFileVariable);
    for (auto _ : State) {
        TLoadingClient client(number, port);
        if (!TestSupport::WaitUntil([&] { return client.Ready(); })) {
            State.SkipWithError("not logged in");
            break;
        }
        std::printf("READY\n");
        std::fflush(stdout);
        while (!QFile::exists(go))
            TestSupport::ProcessEventsFor(2);
        const std::clock_t cpu = std::clock();
        client.LoadTables();
        if (!TestSupport::WaitUntil([&] { return client.TablesAreLoaded(); }, LoadWaitMs)) {
            State.SkipWithError("the tables did not arrive");
            break;
        }
        std::printf("LOAD %.6f %.6f\n", client.LoadSeconds(), double(std::clock() - cpu) / CLOCKS_PER_SEC);
        std::fflush(stdout);
    }
}
// Only a process started as a client has it.
const bool ClientProcessRegistered =
    std::getenv(ClientPortVariable) &&
    benchmark::RegisterBenchmark("BM_LoadingClientProcess", BM_LoadingClientProcess)->Iterations(1);

// Count clients in this process load every table at once; each one's
// seconds. They log in one after the other, as workstations come in: the
// service keeps only a few places for connections that have not logged in.
struct TLoads
{
    std::vector<double> Seconds;
    // Each client's CPU seconds; empty when the clients share this process.
    std::vector<double> CpuSeconds;
};

TLoads LoadInThisProcess(int Count, quint16 Port, bool& Ok)
{
    std::vector<std::unique_ptr<TLoadingClient>> clients;
    Ok = true;
    for (int i = 0; i < Count && Ok; ++i) {
        clients.push_back(std::make_unique<TLoadingClient>(i, Port));
        Ok = TestSupport::WaitUntil([&] { return clients.back()->Ready(); });
    }
    // The client list that follows the logins has gone out.
    TestSupport::ProcessEventsFor(6000);
    for (const auto& client : clients)
        if (Ok)
            client->LoadTables();
    Ok = Ok && TestSupport::WaitUntil(
                   [&] {
                       return std::all_of(clients.begin(), clients.end(),
                                          [](const auto& c) { return c->TablesAreLoaded(); });
                   },
                   LoadWaitMs);
    TLoads loads;
    for (const auto& client : clients)
        loads.Seconds.push_back(client->LoadSeconds());
    return loads;
}

// The same with each client a process of its own, as each workstation has
// its own CPU (QUORVEX_BENCH_CLIENT_PROCESSES set; it needs a machine with
// CPUs to spare).
TLoads LoadInProcesses(int Count, quint16 Port, const QString& Scratch, bool& Ok)
{
    const QString go = Scratch + QStringLiteral("/go");
    QFile::remove(go);
    std::vector<std::unique_ptr<QProcess>> clients;
    Ok = true;
    for (int i = 0; i < Count && Ok; ++i) {
        auto& client = clients.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ClientPortVariable), QString::number(Port));
        environment.insert(QString::fromLatin1(ClientNumberVariable), QString::number(i));
        environment.insert(QString::fromLatin1(GoFileVariable), go);
        client->setProcessEnvironment(environment);
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--benchmark_filter=^BM_LoadingClientProcess/")});
        QByteArray said;
        Ok = TestSupport::WaitUntil([&] {
                 said += client->readAllStandardOutput();
                 return said.contains("READY\n") || client->state() == QProcess::NotRunning;
             }) &&
             said.contains("READY\n");
    }
    // The client list that follows the logins has gone out.
    TestSupport::ProcessEventsFor(6000);
    TLoads loads;
    if (Ok && !QFile(go).open(QIODevice::WriteOnly))
        Ok = false;
    for (const auto& client : clients) {
        if (!client->waitForFinished(Ok ? LoadWaitMs : 1000)) {
            client->kill();
            client->waitForFinished();
            Ok = false;
        }
        for (const QByteArray& line : client->readAllStandardOutput().split('\n'))
            if (const QList<QByteArray> said = line.split(' '); said.size() == 3 && said[0] == "LOAD") {
                loads.Seconds.push_back(said[1].toDouble());
                loads.CpuSeconds.push_back(said[2].toDouble());
            }
    }
    Ok = Ok && int(loads.Seconds.size()) == Count;
    return loads;
}

TLoads LoadAtOnce(int Count, quint16 Port, const QString& Scratch, bool& Ok)
{
    return qEnvironmentVariableIsSet("QUORVEX_BENCH_CLIENT_PROCESSES")
               ? LoadInProcesses(Count, Port, Scratch, Ok)
               : LoadInThisProcess(Count, Port, Ok);
}

void BM_TwentyClientsLoadTablesFromService(benchmark::State& State)
{
    BenchApplication::Ensure();
    ServiceTestSupport::TInstallation installation;
    QDir().mkpath(installation.Database());
    const struct
    {
        const char* File;
        std::function<bool(const QString&)> Save;
    } files[] = {
        {"SendJobs.bin",
         [](const QString& F) {
             return BenchRows::MakeTable<TSendJobs>(JobRows, BenchRows::FillSendJob)->SaveToFile(F);
         }},
        {"ReceiveJobs.bin",
         [](const QString& F) {
             return BenchRows::MakeTable<TReceiveJobs>(JobRows, BenchRows::FillReceiveJob)->SaveToFile(F);
         }},
        {"Patienten.bin",
         [](const QString& F) {
             return BenchRows::MakeTable<TPatienten>(PatientRows, BenchRows::FillPatient)->SaveToFile(F);
         }},
    };
    for (const auto& file : files)
        if (!file.Save(installation.Database(QString::fromLatin1(file.File)))) {
            State.SkipWithError("a table file could not be written");
            return;
        }
    // QUORVEX_BENCH_SERVICE names another build of the service to measure
    // (an earlier one, for a comparison) with the same clients.
    if (const QString other = qEnvironmentVariable("QUORVEX_BENCH_SERVICE"); !other.isEmpty())
        if (!QFile::remove(installation.Executable()) || !QFile::copy(other, installation.Executable())) {
            State.SkipWithError("QUORVEX_BENCH_SERVICE cannot be copied");
            return;
        }
    QProcess service;
    installation.Start(service);
    if (!installation.WaitForStartUp()) {
        State.SkipWithError("the service did not start");
        return;
    }
    const qint64 pid = service.processId();
    const double own = double(StatusKB(pid, "VmRSS"));
    double peak = 0;
    double alone = 0;
    double aloneCpu = 0;
    double serviceAlone = 0;
    double serviceTwenty = 0;
    std::vector<double> twenty;
    std::vector<double> twentyCpu;
    for (auto _ : State) {
        bool ok = ResetPeak(pid);
        // One client alone, best of two, as the time floor.
        alone = 1e300;
        serviceAlone = 1e300;
        for (int run = 0; run < 2 && ok; ++run) {
            const double serviceBefore = CpuSeconds(pid);
            const TLoads loads = LoadAtOnce(1, installation.ClientPort, installation.Home(), ok);
            serviceAlone = std::min(serviceAlone, CpuSeconds(pid) - serviceBefore);
            for (std::size_t i = 0; i < loads.Seconds.size(); ++i)
                if (loads.Seconds[i] < alone) {
                    alone = loads.Seconds[i];
                    aloneCpu = i < loads.CpuSeconds.size() ? loads.CpuSeconds[i] : 0;
                }
        }
        if (ok)
            ok = ResetPeak(pid);
        if (ok) {
            const double serviceBefore = CpuSeconds(pid);
            TLoads loads = LoadAtOnce(Clients, installation.ClientPort, installation.Home(), ok);
            serviceTwenty = CpuSeconds(pid) - serviceBefore;
            twenty = std::move(loads.Seconds);
            twentyCpu = std::move(loads.CpuSeconds);
        }
        if (!ok) {
            std::fprintf(stderr, "%s: service %.0f MB with the tables, peak %.0f MB meanwhile\n",
                         twenty.empty() ? "one client" : "twenty clients", own / 1024,
                         double(StatusKB(pid, "VmHWM")) / 1024);
            for (const QByteArray& line : installation.StandardOutput().split('\n'))
                if (line.contains("rror") || line.contains("xception") || line.contains("getrennt"))
                    std::fprintf(stderr, "%s\n", line.left(300).constData());
            State.SkipWithError("not every client logged in and loaded its tables");
            break;
        }
        peak = double(StatusKB(pid, "VmHWM"));
    }
    service.kill();
    service.waitForFinished();
    if (twenty.empty())
        return;
    const double mean = std::accumulate(twenty.begin(), twenty.end(), 0.0) / double(twenty.size());
    const double slowest = *std::max_element(twenty.begin(), twenty.end());
    State.counters["own_MB"] = own / 1024;
    State.counters["peak_MB"] = peak / 1024;
    State.counters["peak_of_own"] = peak / own;
    State.counters["alone_s"] = alone;
    State.counters["mean_s"] = mean;
    State.counters["slowest_s"] = slowest;
    State.counters["mean_of_floor"] = alone / mean;
    State.counters["slowest_of_floor"] = alone / slowest;
    State.counters["service_cpu_alone_s"] = serviceAlone;
    State.counters["service_cpu_twenty_s"] = serviceTwenty;
    State.counters["service_cpu_of_twenty_alone"] = serviceTwenty / (Clients * serviceAlone);
    State.counters["service_busy"] = serviceTwenty / slowest;
    if (twentyCpu.empty())
        return;
    const double clientsCpu = std::accumulate(twentyCpu.begin(), twentyCpu.end(), 0.0);
    // The service is one thread: it alone needs its CPU seconds in any case.
    const double coresAllow =
        std::max(serviceTwenty, (clientsCpu + serviceTwenty) / std::max(1, QThread::idealThreadCount()));
    State.counters["client_cpu_alone_s"] = aloneCpu;
    State.counters["client_cpu_mean_s"] = clientsCpu / double(twentyCpu.size());
    State.counters["cores_allow_s"] = coresAllow;
    State.counters["mean_of_cores_allow"] = coresAllow / mean;
}
BENCHMARK(BM_TwentyClientsLoadTablesFromService)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
#endif
