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

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <windows-build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${NEVIK_BENCH_RUNS:-10}
warmup=${NEVIK_BENCH_WARMUP:-3}
target=1.10

launcher_built=$build/bin/nevik-taskmgr-launcher.exe
minimal_built=$build/tests/bench/wine/nevik-minimal-gui.exe
for program in "$launcher_built" "$minimal_built"; do
  if [ ! -f "$program" ]; then
    echo "missing $program: build the Windows preset first" >&2
    exit 2
  fi
done

export WINEPREFIX=$build/bench-prefix
export WINEARCH=win64 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wine_log=$build/bench-wine.log
: >"$wine_log"

stop_wineserver() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

rm -rf "$WINEPREFIX"
echo "making a fresh Wine prefix in $WINEPREFIX"
# No Mono or Gecko: their installers would ask for a display.
if ! WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >>"$wine_log" 2>&1; then
  echo "wineboot failed; see $wine_log" >&2
  exit 1
fi
# Let the boot's server end, then keep one running for every measured run.
timeout 60 wineserver -w >>"$wine_log" 2>&1 || stop_wineserver
wineserver -p >>"$wine_log" 2>&1

# Both programs side by side where the launcher is installed, so they load
# from the same folder of the same drive.
folder_unix="$WINEPREFIX/drive_c/Program Files/Nevik Privileged"
folder_windows='C:\Program Files\Nevik Privileged'
mkdir -p "$folder_unix"
cp "$launcher_built" "$minimal_built" "$folder_unix/"
launcher="$folder_windows\\nevik-taskmgr-launcher.exe"
minimal="$folder_windows\\nevik-minimal-gui.exe"

# Prints the wall time of one run in microseconds; fails when the program
# did not end with 0.
time_run() {
  local start end code=0
  start=$(date +%s%N)
  timeout 60 wine "$@" >>"$wine_log" 2>&1 || code=$?
  end=$(date +%s%N)
  if [ "$code" -ne 0 ]; then
    echo "run failed with exit code $code: $*" >&2
    return 1
  fi
  echo $(((end - start) / 1000))
}

median_ms() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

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
ratio=$(awk -v a="$launcher_median" -v b="$minimal_median" 'BEGIN { printf "%.3f", a / b }')
min_ms() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { printf "%.1f", $1 / 1000 }'; }
list_ms() { printf '%s\n' "$@" | awk '{ printf "%s%.1f", (NR > 1 ? " " : ""), $1 / 1000 }'; }

echo
echo "machine: $(nproc) processors, $(wine --version 2>/dev/null)"
echo "launcher --probe-child  median $launcher_median ms, fastest $(min_ms "${launcher_times[@]}") ms  (runs: $(list_ms "${launcher_times[@]}"))"
echo "minimal GUI program     median $minimal_median ms, fastest $(min_ms "${minimal_times[@]}") ms  (runs: $(list_ms "${minimal_times[@]}"))"
if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
  echo "ratio $ratio: within the target of at most $target"
else
  echo "ratio $ratio: ABOVE the target of at most $target"
  exit 3
fi
