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
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchRows.h"
#include "bench/LoadingClient.h"
#include "tests/support/service/ServiceInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

constexpr int JobRows = 100000;
constexpr int PatientRows = 100000;
constexpr int Clients = 20;
constexpr int LoadWaitMs = 600000;

// A field of /proc/<pid>/status in kilobytes ("VmRSS", "VmHWM"); -1 when absent.
qint64 StatusKB(qint64 Pid, const QByteArray& Field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(Field + ':'))
            return line.mid(Field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak resident size anew from the current one.
bool ResetPeak(qint64 Pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(Pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// A client of its own process: this program started again with these set.
// It logs in, says "READY", loads every table once the go file exists and
// says "LOAD" and its seconds.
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
        client.LoadTables();
        if (!TestSupport::WaitUntil([&] { return client.TablesAreLoaded(); }, LoadWaitMs)) {
            State.SkipWithError("the tables did not arrive");
            break;
        }
        std::printf("LOAD %.6f\n", client.LoadSeconds());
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
std::vector<double> LoadInThisProcess(int Count, quint16 Port, bool& Ok)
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
    std::vector<double> seconds;
    for (const auto& client : clients)
        seconds.push_back(client->LoadSeconds());
    return seconds;
}

// The same with each client a process of its own, as each workstation has
// its own CPU (QUORVEX_BENCH_CLIENT_PROCESSES set; it needs a machine with
// CPUs to spare).
std::vector<double> LoadInProcesses(int Count, quint16 Port, const QString& Scratch, bool& Ok)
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
    std::vector<double> seconds;
    if (Ok && !QFile(go).open(QIODevice::WriteOnly))
        Ok = false;
    for (const auto& client : clients) {
        if (!client->waitForFinished(Ok ? LoadWaitMs : 1000)) {
            client->kill();
            client->waitForFinished();
            Ok = false;
        }
        for (const QByteArray& line : client->readAllStandardOutput().split('\n'))
            if (line.startsWith("LOAD "))
                seconds.push_back(line.mid(5).toDouble());
    }
    Ok = Ok && int(seconds.size()) == Count;
    return seconds;
}

std::vector<double> LoadAtOnce(int Count, quint16 Port, const QString& Scratch, bool& Ok)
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
    std::vector<double> twenty;
    for (auto _ : State) {
        bool ok = ResetPeak(pid);
        // One client alone, best of two, as the time floor.
        alone = 1e300;
        for (int run = 0; run < 2 && ok; ++run)
            for (double seconds : LoadAtOnce(1, installation.ClientPort, installation.Home(), ok))
                alone = std::min(alone, seconds);
        if (ok)
            ok = ResetPeak(pid);
        if (ok)
            twenty = LoadAtOnce(Clients, installation.ClientPort, installation.Home(), ok);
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
}
BENCHMARK(BM_TwentyClientsLoadTablesFromService)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
#endif
