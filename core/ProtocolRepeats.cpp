#include "core/ProtocolRepeats.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

thread_local const QByteArray* GSource = nullptr;

// Only the application's thread has the event loop that ends the windows.
bool OnApplicationThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The line that stands for the repeats of an entry written once.
QString CountText(const QString& Text, int More)
{
    return Text + QStringLiteral(" und %1 weitere").arg(More);
}

} // namespace

// ---- TProtocolSource ---------------------------------------------------------

TProtocolSource::TProtocolSource(const QByteArray& Source) : FBefore(GSource), FSource(Source)
{
    GSource = &FSource;
}

TProtocolSource::~TProtocolSource()
{
    GSource = FBefore;
}

// ---- TProtocolRepeats --------------------------------------------------------

TProtocolRepeats::TProtocolRepeats(TWrite Write) : FWrite(std::move(Write))
{
    FClock.start();
}

TProtocolRepeats::~TProtocolRepeats()
{
    Flush();
}

bool TProtocolRepeats::Counted(TProtocolType Type, const QString& Text)
{
    if (!GSource || GSource->isEmpty() || !OnApplicationThread())
        return false;
    const qint64 now = FClock.elapsed();
    const TKey key{*GSource, Type, Text};
    // One lookup, on the path every entry of a flood takes: a kind not yet
    // watched comes in as an empty watch, to be filled or taken out again.
    const qsizetype before = FWatched.size();
    TWatch& watch = FWatched[key];
    if (FWatched.size() != before) {
        if (before >= MaxWatched) {
            FWatched.remove(key);
            return false;
        }
        watch = {0, now + Window, ++FNumber};
        if (!FTimer) {
            FTimer = std::make_unique<QTimer>();
            QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Tick(); });
        }
        if (!FTimer->isActive())
            FTimer->start(std::max(1, Window / 4));
        return false;
    }
    if (now < watch.Ends) {
        ++watch.More;
        return true;
    }
    // The window has ended while the loop was busy elsewhere: a window
    // without repeats ends the watch, and this one starts the next.
    if (watch.More == 0) {
        watch.Ends = now + Window;
        return false;
    }
    ++watch.More;
    WriteCount(key, watch);
    return true;
}

void TProtocolRepeats::WriteCount(const TKey& Key, TWatch& Watch)
{
    const int more = std::exchange(Watch.More, 0);
    Watch.Ends = FClock.elapsed() + Window;
    if (FWrite)
        FWrite(Key.Type, CountText(Key.Text, more));
}

void TProtocolRepeats::Tick()
{
    const qint64 now = FClock.elapsed();
    std::vector<std::pair<quint64, TKey>> ended;
    for (auto it = FWatched.begin(); it != FWatched.end();) {
        if (now < it->Ends) {
            ++it;
        } else if (it->More == 0) {
            it = FWatched.erase(it);
        } else {
            ended.emplace_back(it->Number, it.key());
            ++it;
        }
    }
    std::sort(ended.begin(), ended.end(), [](const auto& L, const auto& R) { return L.first < R.first; });
    // Writing may report again (and change the table): look each one up anew.
    for (const auto& [number, key] : ended)
        if (const auto it = FWatched.find(key); it != FWatched.end() && it->More > 0)
            WriteCount(it.key(), it.value());
    if (FWatched.isEmpty() && FTimer)
        FTimer->stop();
}

void TProtocolRepeats::Flush()
{
    if (FWatched.isEmpty() || !OnApplicationThread())
        return;
    struct TLine
    {
        quint64 Number;
        TKey Key;
        int More;
    };
    std::vector<TLine> lines;
    for (auto it = FWatched.cbegin(); it != FWatched.cend(); ++it)
        if (it->More > 0)
            lines.push_back({it->Number, it.key(), it->More});
    std::sort(lines.begin(), lines.end(), [](const TLine& L, const TLine& R) { return L.Number < R.Number; });
    FWatched.clear();
    if (FTimer)
        FTimer->stop();
    for (const TLine& line : lines)
        if (FWrite)
            FWrite(line.Key.Type, CountText(line.Key.Text, line.More));
}
