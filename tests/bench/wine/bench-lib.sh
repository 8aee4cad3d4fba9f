# Sourced by the Wine benchmarks in this folder: the command line, the fresh
# prefix with its kept server (the Wine harness, tests/wine/wine-lib.sh), one
# timed run, medians and ratios.

# shellcheck source=tests/wine/wine-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../wine/wine-lib.sh"

# bench_start USAGE_NAME "$@": checks the one argument, a Windows build
# folder, and sets build to its absolute path.
bench_start() {
  local name=$1
  shift
  if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $name <windows-build-dir>" >&2
    exit 2
  fi
  build=$(cd "$1" && pwd)
}

# bench_require FILE...: exits with 2 unless every FILE was built.
bench_require() {
  local built
  for built in "$@"; do
    if [ ! -f "$built" ]; then
      echo "missing $built: build the Windows preset first" >&2
      exit 2
    fi
  done
}

# bench_prefix NAME: a fresh, headless Wine prefix $build/NAME-prefix, Wine's
# output in wine_log ($build/NAME-wine.log), and a wineserver kept running
# (wineserver -p) so that its start-up is in no figure; stopped at exit.
bench_prefix() {
  export WINEPREFIX=$build/$1-prefix
  wine_headless
  wine_log=$build/$1-wine.log
  : >"$wine_log"
  trap wine_stop EXIT
  echo "making a fresh Wine prefix in $WINEPREFIX"
  if ! wine_fresh_prefix "$wine_log" keep-server; then
    echo "wineboot failed; see $wine_log" >&2
    exit 1
  fi
}

# bench_time_run EXPECTED_CODE PROGRAM ARGUMENT...: prints the wall time of
# one run in microseconds; fails when the exit code is not EXPECTED_CODE.
bench_time_run() {
  local expected=$1 start end code=0
  shift
  start=$(date +%s%N)
  timeout 60 wine "$@" >>"$wine_log" 2>&1 || code=$?
  end=$(date +%s%N)
  if [ "$code" -ne "$expected" ]; then
    echo "exit code $code, expected $expected: $*" >&2
    return 1
  fi
  echo $(((end - start) / 1000))
}

# median VALUE...: the median, in the values' unit, to three decimals at most.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END {
      s = sprintf("%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
      sub(/0+$/, "", s); sub(/\.$/, "", s); print s
    }'
}
# median_ms MICROSECONDS...: the median in milliseconds, one decimal.
median_ms() { awk -v m="$(median "$@")" 'BEGIN { printf "%.1f", m / 1000 }'; }
# ratio A B: A / B, three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# at_most VALUE LIMIT: succeeds when VALUE <= LIMIT.
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; }
