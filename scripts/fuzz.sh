#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (address and undefined
# sanitizers, libFuzzer coverage for the library), seeds each corpus from the
# unit tests and runs every target for FUZZ_SECONDS (60) at the same time.
# Fails when any target finds a crash, a leak or a timeout; what it found is
# left in build-fuzz/artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/${FUZZ_BUILD:-build-fuzz}"
seconds=${FUZZ_SECONDS:-60}
targets=(HealthReportFuzzer HealthFileFuzzer RuntimeConfigurationFuzzer)

cxx=$(command -v clang++-14 || command -v clang++ || true)
[[ -n "$cxx" ]] || { echo "fuzz: clang++ is missing (make deps)"; exit 1; }

if [[ ! -f "$build/build.ninja" ]]; then
  CXX="$cxx" cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVERRIN_FUZZ=ON -DVERRIN_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

/usr/bin/python3 "$top/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/artifacts"
declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "$build/seeds/$target" \
    >"$build/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then verdict=ok; else verdict=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo "?")
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$build/$target.log" | tail -1 || true)
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  printf '%-28s %-6s %12s runs  %8s/s  %-10s corpus %s\n' "$target" "$verdict" "$runs" "$rate" "$cov" "$corpus"
  if [[ $verdict == FAILED ]]; then
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$build/$target.log" | head -20 || true
  fi
done
[[ $failed -eq 0 ]] && echo "fuzz: no crash, leak or timeout in ${seconds} s per target" || echo "fuzz: see $build/*.log"
exit $failed
