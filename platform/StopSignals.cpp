#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGHUP: the terminal that started the service was closed.
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe while an object is installed; -1 otherwise. Read
// by the handler, which must touch nothing but lock-free atomics.
std::atomic<int> WriteEnd{-1};
struct sigaction Previous[std::size(Signals)];

extern "C" void OnStopSignal(int signal)
{
    const int saved = errno;
    const int fd = WriteEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds requests enough; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent)
{
    int ends[2];
    if (WriteEnd.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FReadEnd = ends[0];
    WriteEnd.store(ends[1]);
    FNotifier = std::make_unique<QSocketNotifier>(FReadEnd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::ReadPipe);

    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], &action, &Previous[i]);
        // Started with nohup: the hang-up was meant to pass unnoticed.
        if (Signals[i] == SIGHUP && Previous[i].sa_handler == SIG_IGN)
            ::sigaction(SIGHUP, &Previous[i], nullptr);
    }
    FInstalled = true;
}

TStopSignals::~TStopSignals()
{
    if (!FInstalled)
        return;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &Previous[i], nullptr);
    FNotifier.reset();
    const int writeEnd = WriteEnd.exchange(-1);
    ::close(writeEnd);
    ::close(FReadEnd);
}

void TStopSignals::ReadPipe()
{
    unsigned char numbers[64];
    for (;;) {
        const ssize_t count = ::read(FReadEnd, numbers, sizeof numbers);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit StopRequested(numbers[i]);
    }
}
