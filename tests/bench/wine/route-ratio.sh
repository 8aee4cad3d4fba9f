#!/usr/bin/env bash
# The launcher's own time on the Task Manager route under Wine, side by side
# with "--probe-child" (a mode that does nothing), and the DLLs each mode
# loads.
#
#   bash tests/bench/wine/route-ratio.sh <windows-build-dir>
#
# Wine reports the user as the owner of every file, so the route stops at the
# privileged folder's owner check and falls back to Windows Task Manager; the
# point where the window program would be started is never reached. Measured,
# interleaved (the order rotating each round), each run the wall time of one
# "wine PROGRAM ARGUMENTS" with a wineserver kept running:
#
#   child    --probe-child                                      exit 0: the
#            yardstick, a mode that does nothing
#   check    --probe-ui nevik-taskmgr-ui.exe S-1-5-21-0-0-0-1000   exit 1:
#            the route's steps as far as Wine lets them run (the privileged
#            folder looked up, inspected and refused for its owner) and the
#            one log line, nothing started: the figure the target is for
#   route    --task-manager C:\Windows\system32\Taskmgr.exe /7  exit 0: the
#            restart recognition, the same steps and log line, then the
#            fallback, Windows Task Manager started natively
#   native   --native                                           exit 0: that
#            native start alone
#   lookup   nevik-known-folder-gui.exe                         exit 0: not
#            the launcher but a program built as it is whose entry does the
#            route's first call alone, the Program Files known folder (which
#            loads shell32): the floor under any route
#
# Windows Task Manager is nevik-minimal-gui.exe put in its place (it returns
# at once). Prints each mode's median, its runs and its ratio to child, then
# the DLLs that each mode loads beyond those of --probe-child. Exit code 0
# when check / child is within the target, 3 above it, 1 when a run failed.
# NEVIK_BENCH_RUNS (default 10) and NEVIK_BENCH_WARMUP (default 3).
set -euo pipefail
# shellcheck source=tests/bench/wine/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"

bench_start "$0" "$@"
runs=${NEVIK_BENCH_RUNS:-10}
warmup=${NEVIK_BENCH_WARMUP:-3}
target=1.50

launcher_built=$build/bin/nevik-taskmgr-launcher.exe
minimal_built=$build/tests/bench/wine/nevik-minimal-gui.exe
lookup_built=$build/tests/bench/wine/nevik-known-folder-gui.exe
bench_require "$launcher_built" "$minimal_built" "$lookup_built"
bench_prefix bench-route

wine_privileged_folder
mkdir -p "$privileged_unix"
cp "$launcher_built" "$lookup_built" "$privileged_unix/"
taskmgr_stand_in "$minimal_built"
# Wine runs the file in system32 instead of its built-in taskmgr only when told.
export WINEDLLOVERRIDES="taskmgr.exe=n"
launcher="$privileged_windows\\nevik-taskmgr-launcher.exe"
lookup="$privileged_windows\\nevik-known-folder-gui.exe"
wine_find_log

modes=(child check route native lookup)
declare -A program=([child]=$launcher [route]=$launcher [native]=$launcher [check]=$launcher
  [lookup]=$lookup)
declare -A arguments=(
  [child]="--probe-child"
  [route]="--task-manager C:\\Windows\\system32\\Taskmgr.exe /7"
  [native]="--native"
  [check]="--probe-ui nevik-taskmgr-ui.exe S-1-5-21-0-0-0-1000"
  [lookup]=""
)
declare -A expected=([child]=0 [route]=0 [native]=0 [check]=1 [lookup]=0)
declare -A times=()

# Prints the wall time of one run in microseconds; fails when the exit code
# is not the mode's. The log is removed after each run, so it never grows.
time_run() {
  local mode=$1 status=0
  # shellcheck disable=SC2086
  set -- ${arguments[$mode]}
  bench_time_run "${expected[$mode]}" "${program[$mode]}" "$@" || status=$?
  rm -f "$log_unix"
  return $status
}

echo "warm-up: $warmup runs of each"
for ((i = 0; i < warmup; i++)); do
  for mode in "${modes[@]}"; do time_run "$mode" >/dev/null || exit 1; done
done

echo "measuring: $runs runs of each, interleaved"
for ((i = 0; i < runs; i++)); do
  for ((j = 0; j < ${#modes[@]}; j++)); do
    mode=${modes[$(((i + j) % ${#modes[@]}))]}
    t=$(time_run "$mode") || exit 1
    times[$mode]+="$t "
  done
done

declare -A median=()
for mode in "${modes[@]}"; do
  # shellcheck disable=SC2086
  median[$mode]=$(median_ms ${times[$mode]})
done

echo
echo "machine: $(nproc) processors, $(wine --version 2>/dev/null)"
for mode in "${modes[@]}"; do
  printf '%-7s %-62s median %7s ms  ratio to child %s\n' "$mode" "${arguments[$mode]:-(${program[$mode]##*\\})}" \
    "${median[$mode]}" "$(ratio "${median[$mode]}" "${median[child]}")"
  # shellcheck disable=SC2086
  echo "        runs (ms): $(printf '%s\n' ${times[$mode]} | awk '{ printf "%s%.0f", (NR > 1 ? " " : ""), $1 / 1000 }')"
done
check_ratio=$(ratio "${median[check]}" "${median[child]}")
echo "the route up to the owner check (check / child): ratio $check_ratio;" \
  "against its first call alone (check / lookup): $(ratio "${median[check]}" "${median[lookup]}")"

# The DLLs a mode loads: the loaddll lines of the launcher's own process.
dlls_of() {
  local mode=$1 trace pid
  trace=$build/bench-route-loaddll-$mode.log
  # shellcheck disable=SC2086
  set -- ${arguments[$mode]}
  WINEDEBUG=-all,+pid,+loaddll timeout 60 wine "${program[$mode]}" "$@" >/dev/null 2>"$trace" || true
  rm -f "$log_unix"
  pid=$(grep -m 1 -E 'nevik-(taskmgr-launcher|known-folder-gui)\.exe" at' "$trace" | cut -d: -f1)
  grep "^$pid:" "$trace" | sed -nE 's/.*Loaded L"([^"]*)".*/\1/p' | sed -E 's/.*\\//' |
    tr 'A-Z' 'a-z' | sort -u
}
child_dlls=$(dlls_of child)
for mode in check route native lookup; do
  extra=$(comm -13 <(echo "$child_dlls") <(dlls_of "$mode") | paste -sd ' ')
  echo "DLLs $mode loads beyond --probe-child: ${extra:-none}"
done
echo "DLLs --probe-child loads: $(echo "$child_dlls" | paste -sd ' ')"

if at_most "$check_ratio" "$target"; then
  echo "ratio $check_ratio: within the target of at most $target"
else
  echo "ratio $check_ratio: ABOVE the target of at most $target"
  exit 3
fi
