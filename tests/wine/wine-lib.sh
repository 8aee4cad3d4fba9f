# Sourced by tests/wine/run-wine-tests.sh and tools/demo.sh: what both do in
# their Wine prefix (WINEPREFIX set by the caller).

# wine_start_task_scheduler LOG: starts Wine's Task Scheduler service, which a
# fresh prefix starts only when something asks for it; net's output is
# appended to LOG. Wine's net reports a time-out here even when the service
# came up. Right after wineboot the service database may still be locked:
# try again.
wine_start_task_scheduler() {
  local log=$1
  for _ in 1 2 3 4 5; do
    timeout 60 wine net start schedule >>"$log" 2>&1 || true
    tail -n 1 "$log" | grep -q 'database locked' || break
    sleep 2
  done
}

# wine_setup_tool TOOL LOG ARGUMENT...: runs nevik-test-setup.exe (TOOL, a
# Unix path) with ARGUMENT..., Wine's diagnostics appended to LOG, and prints
# what it printed without CR. Every set-up command can be repeated. Under load
# Wine's loader now and then asserts at process exit ("Inconsistency detected
# by ld.so: dl-fini.c") after the work was done, and the exit status is lost:
# one more try.
wine_setup_tool() {
  local tool=$1 log=$2 out
  shift 2
  for _ in 1 2; do
    if out=$(timeout 120 wine "$tool" "$@" 2>>"$log"); then
      [ -z "$out" ] || printf '%s\n' "$out" | tr -d '\r'
      return 0
    fi
  done
  [ -z "$out" ] || printf '%s\n' "$out" | tr -d '\r'
  return 1
}

# utf16_hex TEXT: TEXT as UTF-16LE bytes, in hex, without a terminator.
utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }
