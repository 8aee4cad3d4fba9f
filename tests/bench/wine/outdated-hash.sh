#!/usr/bin/env bash
# Throughput of the outdated-copy test under Wine: is_runtime_copy_outdated
# on two equal 256 MiB program files (same version, same size, so both are
# hashed) against nevik-cng-hash-yardstick.exe, which hashes the same two
# files with the same CNG calls in 65536-byte blocks and does nothing else.
# Also the second call with the memo (bytes read by it, counted) and
# sha256sum of both files on the host, the machine's own limit.
#
#   bash tests/bench/wine/outdated-hash.sh <windows-build-dir>
#
# The files are made in the build folder's Wine prefix and deleted at the
# end; they are never part of the repository or of the normal test run.
# Runs are interleaved, the order alternating each round, after one warm-up
# of each (which also brings the files into the page cache, so every timed
# run reads them from memory). NEVIK_BENCH_RUNS (default 5) sets the rounds.
# Exit code 0 when the median ratio reaches the target (0.9 of the
# yardstick's throughput) and the memo read nothing, 3 otherwise, 1 when a
# run failed.
set -euo pipefail
# shellcheck source=tests/bench/wine/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"

bench_start "$0" "$@"
runs=${NEVIK_BENCH_RUNS:-5}
size_mib=256

yardstick=$build/tests/bench/wine/nevik-cng-hash-yardstick.exe
ours=$build/tests/bench/wine/nevik-outdated-copy-bench.exe
fixture=$build/tests/fixtures/nevik-version-1.2.3.0.exe
bench_require "$yardstick" "$ours" "$fixture"
bench_prefix bench-hash

data_unix="$WINEPREFIX/drive_c/nevik-hash-bench"
cleanup() {
  rm -rf "$data_unix"
  wine_stop
}
trap cleanup EXIT

# A program with version 1.2.3.0 and 256 MiB of data after its image (Windows
# reads the resource from the image and ignores what follows it).
mkdir -p "$data_unix/runtime" "$data_unix/source"
cp "$fixture" "$data_unix/runtime/nevik-admin.exe"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >>"$data_unix/runtime/nevik-admin.exe"
cp "$data_unix/runtime/nevik-admin.exe" "$data_unix/source/nevik.exe"
directory='C:\nevik-hash-bench\runtime'
source='C:\nevik-hash-bench\source\nevik.exe'
bytes=$(( $(stat -c %s "$data_unix/runtime/nevik-admin.exe") * 2 ))

run_yardstick() {
  timeout 300 wine "$yardstick" "$directory\\nevik-admin.exe" "$source" 2>>"$wine_log" |
    sed -n 's/^yardstick ms=\([0-9.]*\).*/\1/p'
}
run_ours() {
  timeout 300 wine "$ours" "$directory" nevik-admin.exe "$source" 2>>"$wine_log" | tr -d '\r'
}
run_host() {
  local start end
  start=$(date +%s%N)
  sha256sum "$data_unix/runtime/nevik-admin.exe" "$data_unix/source/nevik.exe" >/dev/null || return 1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1000000 }'
}

# set -e does not reach a run tested with ||, so each run is checked here.
run_failed() { echo "a run failed" >&2; exit 1; }

echo "warm-up"
run_yardstick >/dev/null || run_failed
run_ours >/dev/null || run_failed
run_host >/dev/null || run_failed

yard_ms=() ours_ms=() host_ms=() memo_bytes=()
for round in $(seq 1 "$runs"); do
  if [ $((round % 2)) -eq 1 ]; then
    y=$(run_yardstick) || run_failed; o=$(run_ours) || run_failed
  else
    o=$(run_ours) || run_failed; y=$(run_yardstick) || run_failed
  fi
  h=$(run_host) || run_failed
  first=$(sed -n 's/.*first_ms=\([0-9.]*\).*/\1/p' <<<"$o")
  second_bytes=$(sed -n 's/.*second_bytes=\([0-9]*\).*/\1/p' <<<"$o")
  [ -n "$y" ] && [ -n "$first" ] || { echo "a run failed: '$y' '$o'" >&2; exit 1; }
  echo "round $round: yardstick ${y} ms, outdated-copy test ${first} ms, host sha256sum ${h} ms; $o"
  yard_ms+=("$y") ours_ms+=("$first") host_ms+=("$h") memo_bytes+=("$second_bytes")
done

ym=$(median "${yard_ms[@]}"); om=$(median "${ours_ms[@]}"); hm=$(median "${host_ms[@]}")
mbps() { awk -v b="$bytes" -v ms="$1" 'BEGIN { printf "%.1f", b / 1048576 / (ms / 1000) }'; }
ratio=$(ratio "$ym" "$om")
echo "median over $runs rounds, $((bytes / 1048576)) MiB hashed per run:"
echo "  yardstick (CNG, 65536-byte blocks): $ym ms, $(mbps "$ym") MiB/s"
echo "  outdated-copy test, first call:     $om ms, $(mbps "$om") MiB/s"
echo "  host sha256sum of both files:       $hm ms, $(mbps "$hm") MiB/s"
echo "  throughput ratio (test / yardstick): $ratio (target at least 0.9)"
echo "  bytes read by the second call: ${memo_bytes[*]}"
ok=1
at_most 0.9 "$ratio" || ok=0
for b in "${memo_bytes[@]}"; do [ "$b" = 0 ] || ok=0; done
[ "$ok" = 1 ] && exit 0 || exit 3
