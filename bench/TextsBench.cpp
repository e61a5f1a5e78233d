// The tokenizer splits every line of the word, ini and xDT files, and every
// trace-log line carries a formatted time stamp: both are measured next to the
// Qt routine that does the nearest job, as the baseline.
#include "core/WStrings.h"
#include "platform/DateFormat.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QStringList>

namespace {

QString FieldLine(int fields)
{
    QStringList parts;
    for (int i = 0; i < fields; ++i)
        parts << QStringLiteral("Feld%1").arg(i);
    return parts.join(u'|');
}

void BM_TokenizerFields(benchmark::State& state)
{
    const QString line = FieldLine(int(state.range(0)));
    for (auto _ : state) {
        TTokenizer tokenizer(line, 1, QStringLiteral("|"));
        int n = 0;
        while (!tokenizer.TokenEnd()) {
            benchmark::DoNotOptimize(tokenizer.TokenNext());
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TokenizerFields)->Arg(8)->Arg(512);

void BM_QStringSplitBaseline(benchmark::State& state)
{
    const QString line = FieldLine(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(line.split(u'|'));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QStringSplitBaseline)->Arg(8)->Arg(512);

void BM_FormatLogTimeStamp(benchmark::State& state)
{
    const QString pattern = QStringLiteral("yyyy-mm-dd hh-nn-ss-zzz");
    const double now = DateFormat::FromQDateTime(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7, 89)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DateFormat::FormatDateTime(pattern, now));
}
BENCHMARK(BM_FormatLogTimeStamp);

void BM_QDateTimeToStringBaseline(benchmark::State& state)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz");
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 5, 7, 89));
    for (auto _ : state)
        benchmark::DoNotOptimize(now.toString(pattern));
}
BENCHMARK(BM_QDateTimeToStringBaseline);

} // namespace
