// Reading an ini text whose one section holds many keys: the time per key
// must stay flat as the keys grow (the complexity fit should say N, not N^2).
// The baseline splits the same text into its lines, the least any reading does.
#include "core/MemIniFile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString OneSection(int keys)
{
    QString text = QStringLiteral("[Section]\n");
    for (int i = 0; i < keys; ++i)
        text += QStringLiteral("Key%1=Value %1\n").arg(i);
    return text;
}

void BM_IniSetTextOneSection(benchmark::State& state)
{
    const QString text = OneSection(int(state.range(0)));
    // The reading before stays until this one is made, as in a process whose
    // heap is never empty: freeing every reading whole would let the
    // allocator hand its pages back to the system each time, and the next
    // reading would time the faults that bring them back.
    std::unique_ptr<TMemIniFile> previous;
    for (auto _ : state) {
        auto ini = std::make_unique<TMemIniFile>(QString());
        ini->SetText(text);
        benchmark::DoNotOptimize(ini->ValueExists(QStringLiteral("section"), QStringLiteral("key0")));
        previous = std::move(ini);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IniSetTextOneSection)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity();

void BM_IniLinesSplitBaseline(benchmark::State& state)
{
    const QString text = OneSection(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.split(u'\n'));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IniLinesSplitBaseline)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity();

} // namespace
