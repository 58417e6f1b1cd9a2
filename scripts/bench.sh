#!/usr/bin/env bash
# Builds and runs the benchmarks (ns per operation), counts instructions per
# operation with callgrind when valgrind is there, and runs bench/footprint
# against the built launcher, headless and on a private session bus. The
# targets of both summaries are in bench/targets.json.
#   scripts/bench.sh [BUILD]   (FOOTPRINT_SECONDS=60, FOOTPRINT_MODE=both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/${1:-build}"
out="$build/bench-results"
mkdir -p "$out"

cmake --build "$build" -j "$(nproc)" --target verrin_bench verrin_instructions messages_verrin \
  verrin_floor_loop verrin_event_loop_floor verrin_bare_spawn verrin_stand_in_interpreter

echo "== benchmarks (ns per operation)"
"$build/bench/verrin_bench" --benchmark_out="$out/benchmarks.json" --benchmark_out_format=json \
  2>&1 | grep -v -e '^\*\*\*WARNING' -e '^CPU Caches' -e '^  L[0-9]' -e '^Load Average'

echo "== instructions per operation (callgrind, Ir)"
: >"$out/instructions.txt"
if command -v valgrind >/dev/null; then
  for op in evaluate read tick; do
    valgrind --tool=callgrind --toggle-collect=verrin_measured --callgrind-out-file="$out/callgrind.$op.out" \
      "$build/bench/verrin_instructions" "$op" 1000 >/dev/null 2>"$out/callgrind.$op.log"
    total=$(sed -n 's/^summary: *//p' "$out/callgrind.$op.out")
    echo "$op $((total / 1000))" >>"$out/instructions.txt"
  done
  awk '{ printf "  %-10s %8d instructions\n", $1, $2 }' "$out/instructions.txt"
  # Heap allocations per tick: memcheck's count for 2000 ticks less its count for 1000.
  allocations() {
    valgrind "$build/bench/verrin_instructions" tick "$1" 2>&1 >/dev/null |
      sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,
  }
  first=$(allocations 1000)
  second=$(allocations 2000)
  echo "tick-allocations $(( (second - first) / 1000 ))" >>"$out/instructions.txt"
  echo "  heap allocations per tick: $(( (second - first) / 1000 ))"
else
  echo "  skipped: valgrind is not installed"
fi

echo "== footprint of the built launcher"
/usr/bin/python3 "$top/bench/footprint" --launcher "$build/Messages Verrin.app/Contents/MacOS/Messages Verrin" \
  --floors "$build/bench" \
  --seconds "${FOOTPRINT_SECONDS:-60}" --mode "${FOOTPRINT_MODE:-both}" --json "$out/footprint.json"

echo "== summary against the targets"
/usr/bin/python3 "$top/bench/benchmark_summary.py" "$out/benchmarks.json" "$out/instructions.txt"
