#!/usr/bin/env bash
# Start-up cost of the launcher under Wine: the wall time of
# "nevik-taskmgr-launcher.exe --probe-child" against nevik-minimal-gui.exe, a
# program built with the same flags that does nothing. Windows starts the
# launcher for every Task Manager start, so whatever it costs before it
# decides is paid each time; the yardstick takes Wine's own process start-up
# out of the figure.
#
#   bash tests/bench/wine/startup-ratio.sh <windows-build-dir>
#
# One fresh Wine prefix inside the build folder, a wineserver kept running
# (wineserver -p) so that its start-up is in neither figure, a warm-up, then
# runs of the two programs interleaved (the order alternating each round).
# Prints both medians and their ratio. Exit code 0 when the ratio is within
# the target, 3 when it is above it, 1 when a run failed.
# NEVIK_BENCH_RUNS (default 10) and NEVIK_BENCH_WARMUP (default 3) set the
# number of timed and warm-up runs of each program.
set -euo pipefail
# shellcheck source=tests/bench/wine/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"

bench_start "$0" "$@"
runs=${NEVIK_BENCH_RUNS:-10}
warmup=${NEVIK_BENCH_WARMUP:-3}
target=1.10

launcher_built=$build/bin/nevik-taskmgr-launcher.exe
minimal_built=$build/tests/bench/wine/nevik-minimal-gui.exe
bench_require "$launcher_built" "$minimal_built"
bench_prefix bench

# Both programs side by side where the launcher is installed, so they load
# from the same folder of the same drive.
wine_privileged_folder
mkdir -p "$privileged_unix"
cp "$launcher_built" "$minimal_built" "$privileged_unix/"
launcher="$privileged_windows\\nevik-taskmgr-launcher.exe"
minimal="$privileged_windows\\nevik-minimal-gui.exe"

# The wall time of one run in microseconds; fails unless it ended with 0.
time_run() { bench_time_run 0 "$@"; }

echo "warm-up: $warmup runs of each"
for ((i = 0; i < warmup; i++)); do
  time_run "$launcher" --probe-child >/dev/null || exit 1
  time_run "$minimal" >/dev/null || exit 1
done

echo "measuring: $runs runs of each, interleaved"
launcher_times=()
minimal_times=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    launcher_times+=("$(time_run "$launcher" --probe-child)") || exit 1
    minimal_times+=("$(time_run "$minimal")") || exit 1
  else
    minimal_times+=("$(time_run "$minimal")") || exit 1
    launcher_times+=("$(time_run "$launcher" --probe-child)") || exit 1
  fi
done

launcher_median=$(median_ms "${launcher_times[@]}")
minimal_median=$(median_ms "${minimal_times[@]}")
ratio=$(ratio "$launcher_median" "$minimal_median")
min_ms() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { printf "%.1f", $1 / 1000 }'; }
list_ms() { printf '%s\n' "$@" | awk '{ printf "%s%.1f", (NR > 1 ? " " : ""), $1 / 1000 }'; }

echo
echo "machine: $(nproc) processors, $(wine --version 2>/dev/null)"
echo "launcher --probe-child  median $launcher_median ms, fastest $(min_ms "${launcher_times[@]}") ms  (runs: $(list_ms "${launcher_times[@]}"))"
echo "minimal GUI program     median $minimal_median ms, fastest $(min_ms "${minimal_times[@]}") ms  (runs: $(list_ms "${minimal_times[@]}"))"
if at_most "$ratio" "$target"; then
  echo "ratio $ratio: within the target of at most $target"
else
  echo "ratio $ratio: ABOVE the target of at most $target"
  exit 3
fi
