#!/usr/bin/env bash
# Runs every fuzz target for a time budget, a given number at a time, and
# prints per target the inputs run, inputs per second (of the clock and of
# processor time, which tells the speed per core on a busy machine) and
# coverage.
#
#   fuzz/campaign.sh SECONDS_PER_TARGET CORES [TARGET_PATTERN]
#
# QUORVEX_FUZZ_RUNS=N ends each target after N inputs instead, with the time
# as its bound. QUORVEX_FUZZ_CORPORA names a folder of grown corpora, one
# folder per target named as the target (a former campaign's folder will do):
# each target then starts from its seeds and that corpus.
#
# It configures and builds its own fuzzing tree (build-fuzz/, the libraries
# instrumented for coverage, ASan and UBSan) unless QUORVEX_FUZZ_BIN names a
# folder of already built targets. Each target starts from a copy of its seed
# corpus, so the seeds in the tree stay as they are; the grown corpora, logs
# and any crash, leak, timeout or out-of-memory input stay under
# build-fuzz/campaign/<target>/. A finding makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 2 ]]; then
  echo "usage: $0 SECONDS_PER_TARGET CORES [TARGET_PATTERN]" >&2
  exit 2
fi
seconds=$1
cores=$2
pattern=${3:-.}
root=$PWD
build=${QUORVEX_FUZZ_BUILD:-$root/build-fuzz}
bin=${QUORVEX_FUZZ_BIN:-}

if [[ -z $bin ]]; then
  # -O1 keeps the runs fast and the reports readable; assertions stay on.
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_CXX_COMPILER=clang++ \
    $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$root/fuzz/coverage-ignore.txt" \
    -DQUORVEX_SANITIZE=ON -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF -DQUORVEX_FUZZ=ON >/dev/null
  mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//' | grep -E -- "$pattern")
  cmake --build "$build" -j "${QUORVEX_JOBS:-$cores}" --target "${targets[@]}"
  bin=$build/fuzz
else
  # Only the target programs: the build folder also holds their generated
  # source folders.
  mapfile -t targets < <(cd "$bin" && find . -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' |
    sort | grep -E -- "$pattern")
fi
out=$build/campaign
mkdir -p "$out"

# A small quarantine keeps use-after-free detection without letting the heap
# grow to the point where libFuzzer purges the allocator every second; the
# purge is switched off and the memory limit raised for the same reason.
# Allocation stacks keep one frame: Qt is built without frame pointers, so a
# deeper stack taken in it is garbage that differs on every call, and ASan's
# store of stacks grows by a gigabyte in a few million inputs while each
# lookup in it slows. A finding is replayed with full stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=1:max_malloc_fill_size=0:detect_leaks=1:abort_on_error=1:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen
max_len=${QUORVEX_FUZZ_MAX_LEN:-16384}
runs=${QUORVEX_FUZZ_RUNS:--1}
corpora=${QUORVEX_FUZZ_CORPORA:+$(realpath -m "$QUORVEX_FUZZ_CORPORA")}
if [[ -n ${QUORVEX_FUZZ_CORPORA:-} && ! -d $corpora ]]; then
  echo "QUORVEX_FUZZ_CORPORA: no folder $QUORVEX_FUZZ_CORPORA" >&2
  exit 2
fi

run_one() {
  local target=$1 short=${1#fuzz_}
  local dir=$out/$target
  # A grown corpus to start from: a campaign's folder holds it in corpus/.
  local grown=
  if [[ -n $corpora ]]; then
    grown=$corpora/$target
    [[ -d $grown/corpus ]] && grown=$grown/corpus
    [[ -d $grown ]] || grown=
  fi
  # The folder about to be cleared may be the one it lies in: set it aside.
  if [[ -n $grown && $(realpath "$grown")/ == "$(realpath -m "$dir")"/* ]]; then
    local aside
    aside=$(mktemp -d "$out/.$target.XXXXXX")
    mv "$grown" "$aside/corpus"
    grown=$aside/corpus
  fi
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings"
  if [[ -d $root/fuzz/corpus/$short ]]; then
    cp "$root/fuzz/corpus/$short"/* "$dir/corpus/" 2>/dev/null || true
  fi
  if [[ -n $grown ]]; then
    # Files are named by their content: a seed in both is one file.
    find "$grown" -maxdepth 1 -type f -exec cp -t "$dir/corpus/" {} +
    [[ $grown != "$out"/.$target.* ]] || rm -rf "$(dirname "$grown")"
  fi
  local home=$dir/home
  mkdir -p "$home"
  # The processor time it used, so that its speed per core can be told on a
  # busy machine too. A feature counts as rare below 16 hits instead of 256:
  # libFuzzer searches its list of rare features for every feature of every
  # input, and with the default that list held most of a grown corpus's
  # features (half the XML target's time).
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    /usr/bin/time -f '%U %S' -o "$dir/cpu" "$bin/$target" "$dir/corpus" -max_total_time="$seconds" -runs="$runs" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=4096 -malloc_limit_mb=2048 -purge_allocator_interval=-1 -reload=0 -print_final_stats=1 \
    -entropic_feature_frequency_threshold=16 \
    -artifact_prefix="$dir/findings/" >"$dir/log" 2>&1 || echo "exit $?" >>"$dir/log"
}
export -f run_one
export out bin seconds max_len runs root corpora

printf '%s\n' "${targets[@]}" | xargs -P "$cores" -I{} bash -c 'run_one {}'

status=0
printf '%-28s %12s %10s %12s %8s %8s  %s\n' target inputs inputs/s 'per-cpu-s' cov ft findings
for target in "${targets[@]}"; do
  log=$out/$target/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  findings=$(ls "$out/$target/findings" | wc -l)
  cpu=$(tail -1 "$out/$target/cpu" 2>/dev/null | awk '{print $1 + $2}')
  per_cpu=$(awk -v r="${runs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", r / c; else print "?" }')
  [[ $findings -eq 0 ]] || status=1
  printf '%-28s %12s %10s %12s %8s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$per_cpu" "${cov:-?}" "${ft:-?}" \
    "$findings"
done
exit $status
