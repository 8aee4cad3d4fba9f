#!/usr/bin/env bash
# Runs the Windows build under Wine: the seam contract tests, then the real
# launcher and recovery program as processes. Everything happens in a fresh
# Wine prefix inside the build folder, headless, every wine call under a
# time-out, and that prefix's wineserver is stopped at the end. The prefix,
# the stand-ins, the alerts and the case runners are the Wine harness
# (wine-lib.sh, wine-cases.sh), which the demonstration uses too.
#
#   bash tests/wine/run-wine-tests.sh build/windows
#
# Ends with the line "N passed, N failed" and a non-zero status on any
# failure.

set -u -o pipefail
here=$(dirname "$0")
# shellcheck source=tests/wine/wine-lib.sh
source "$here/wine-lib.sh"
# shellcheck source=tests/wine/wine-cases.sh
source "$here/wine-cases.sh"

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
bin=$build/bin
helpers=$build/tests/wine
launcher=$bin/nevik-taskmgr-launcher.exe
recover=$bin/nevik-taskmgr-recover.exe
contract_tests=$helpers/nevik-contract-tests.exe
recorder=$helpers/nevik-test-recorder.exe
spawner=$helpers/nevik-test-spawn.exe
native_parent=$helpers/nevik-test-native-parent.exe
setup_tool=$helpers/nevik-test-setup.exe
setup_log=$build/wine-setup.log
as_installed=$helpers/nevik-test-launcher-as-installed.exe
recover_not_elevated=$helpers/nevik-test-recover-not-elevated.exe
launcher_not_elevated=$helpers/nevik-test-launcher-not-elevated.exe
version_fixtures=$build/tests/fixtures

require_files "build the windows preset first" "$launcher" "$recover" "$contract_tests" "$recorder" \
  "$spawner" "$native_parent" "$setup_tool" "$as_installed" "$recover_not_elevated" \
  "$launcher_not_elevated" "$version_fixtures/nevik-version-0.7.9.0.exe"

export WINEPREFIX=$build/wine-test-prefix
wine_headless
# No Mono or Gecko installer when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

passed=0
failed=0
pass() {
  echo "PASS  $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  $1${2:+ ($2)}"
  failed=$((failed + 1))
}
finish() {
  echo "$passed passed, $failed failed"
  exit $((failed > 0 ? 1 : 0))
}
# The tests show no run; a failed check says what it saw.
case_shown() { :; }
case_note() { :; }
# Wine's standard error of a run, unless the case names its own trace.
case_trace=$build/wine-trace-launch.log

trap wine_stop EXIT

# ---- A fresh prefix ----

: >"$build/wine-test-boot.log"
if wine_fresh_prefix "$build/wine-test-boot.log"; then
  pass "fresh Wine prefix"
else
  fail "fresh Wine prefix" "wineboot failed, see $build/wine-test-boot.log"
  finish
fi

if wine_find_log; then
  pass "launcher log folder found ($local_app_data)"
else
  fail "launcher log folder found" "%LOCALAPPDATA% gave '$local_app_data'"
  finish
fi
wine_privileged_folder

# The relay trace shows these calls, one line each, when a program runs with
# WINEDEBUG=+relay (see traced_run below).
if ! wine_trace_calls kernel32.SetDefaultDllDirectories kernel32.SetProcessMitigationPolicy \
  kernel32.GetCommandLineW kernel32.LoadLibraryExW \
  kernel32.GetSystemDirectoryW kernel32.CreateFileW kernel32.CreateDirectoryW \
  kernel32.CreateProcessW user32.MessageBoxW; then
  fail "relay trace set up"
fi

# ---- The seam under Wine ----

# The scheduled-task contract tests need the Task Scheduler running.
wine_start_task_scheduler "$build/wine-schedule-start.log"

if timeout 300 wine "$contract_tests" >"$build/wine-contract-tests.log" 2>&1; then
  summary=$(grep -E '^\[ +(PASSED|SKIPPED) +\] [0-9]+ tests?' "$build/wine-contract-tests.log" |
    sed -E 's/^\[ +([A-Z]+) +\] ([0-9]+) tests?.*/\2 \1/' | tr 'A-Z' 'a-z' | paste -sd ';' | sed 's/;/, /g')
  pass "contract tests of the Win32 seam ($summary)"
else
  fail "contract tests of the Win32 seam" "see $build/wine-contract-tests.log"
  grep -E '^\[  FAILED  \]' "$build/wine-contract-tests.log" | sort -u
fi

# ---- The programs' own first calls ----

# traced_run TRACE PROGRAM ARGUMENT...: runs the program with the relay
# trace (and process ids, and where each module was loaded) in TRACE.
traced_run() {
  local trace=$1
  shift
  WINEDEBUG=-all,+pid,+loaddll,+relay case_timeout=60 case_trace=$trace case_run "$@"
}

# own_calls TRACE EXE_NAME: the traced calls that the program itself made:
# lines of its process (the trace also holds Wine's own services) whose
# return address lies in its image.
own_calls() {
  local trace=$1 name=$2 loaded pid base
  loaded=$(grep -m 1 -F "\\$name\" at " "$trace")
  pid=${loaded%%:*}
  base=$(sed -E 's/.*" at ([0-9a-f]+):.*/\1/' <<<"$loaded")
  [[ -n $pid && -n $base ]] || return 0
  local line ret
  while IFS= read -r line; do
    ret=${line##*ret=}
    if (( 16#$ret >= 16#$base && 16#$ret < 16#$base + 0x1000000 )); then
      echo "$line"
    fi
  done < <(grep -E "^$pid:[0-9a-f]+:Call .* ret=[0-9a-f]+$" "$trace")
}

# own_call_names TRACE EXE_NAME: the program's own traced calls, one a line:
# "dll search" for SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32),
# "image load policy" and "redirection trust policy" for
# SetProcessMitigationPolicy of ProcessImageLoadPolicy (10) and
# ProcessRedirectionTrustPolicy (16) with their 4-byte structure,
# "advapi32" for its load (the token is read through it), else the
# function's name.
own_call_names() {
  own_calls "$1" "$2" | sed -E \
    -e 's/^.*:Call KERNEL32\.SetDefaultDllDirectories\(00000800\) .*$/dll search/' \
    -e 's/^.*:Call KERNEL32\.SetProcessMitigationPolicy\(0000000a,[0-9a-f]+,00000004\) .*$/image load policy/' \
    -e 's/^.*:Call KERNEL32\.SetProcessMitigationPolicy\(00000010,[0-9a-f]+,00000004\) .*$/redirection trust policy/' \
    -e 's/^.*:Call KERNEL32\.LoadLibraryExW\([0-9a-f]+ L"advapi32\.dll",.*$/advapi32/' \
    -e 's/^.*:Call [A-Za-z0-9_]+\.([A-Za-z0-9_]+)\(.*$/\1/'
}

# expect_mitigations NAME TRACE EXE_NAME elevated|no-token: the program's
# first traced calls are SetDefaultDllDirectories(0x800) and the image load
# policy. "elevated" (every Wine process is): the mode then reads its
# command line and its token, and sets redirection trust before any other
# call; "no-token": it reads its command line and nothing else, so it sets
# no other policy and loads no DLL.
expect_mitigations() {
  local calls pattern
  calls=$(own_call_names "$2" "$3" | paste -sd ',')
  if [[ $calls == "dll search,image load policy"* ]]; then
    pass "$1: SetDefaultDllDirectories(0x800), then the image load policy, before anything else"
  else
    fail "$1: SetDefaultDllDirectories(0x800), then the image load policy, before anything else" \
      "calls: '${calls:0:120}'"
  fi
  local what
  if [[ $4 == elevated ]]; then
    pattern='^dll search,image load policy,(GetCommandLineW,|advapi32,)*redirection trust policy(,|$)'
    what="elevated: redirection trust right after the token read, before any other call"
  else
    pattern='^dll search,image load policy,GetCommandLineW$'
    what="no token read, no redirection trust, no DLL loaded"
  fi
  if [[ $calls =~ $pattern ]]; then
    pass "$1: $what"
  else
    fail "$1: $what" "calls: '${calls:0:200}'"
  fi
}

# ---- The command lines of both programs ----

option_case "launcher without arguments" 87 "$launcher"
option_case "launcher --native x" 87 "$launcher" --native x
option_case "launcher --probe-child x" 87 "$launcher" --probe-child x
option_case "launcher --probe-ui a b c d" 87 "$launcher" --probe-ui a b c d
option_case "launcher --NATIVE" 87 "$launcher" --NATIVE
option_case "launcher --Task-Manager" 87 "$launcher" --Task-Manager
option_case "launcher --probe-child" 0 "$launcher" --probe-child
traced_run "$build/wine-trace-probe-child.log" "$launcher" --probe-child
expect_exit "launcher --probe-child, traced" 0
expect_mitigations "launcher --probe-child" "$build/wine-trace-probe-child.log" \
  nevik-taskmgr-launcher.exe no-token
option_case "recovery program --bogus" 87 "$recover" --bogus

traced_run "$build/wine-trace-recover.log" "$recover"
expect_mitigations "recovery program" "$build/wine-trace-recover.log" nevik-taskmgr-recover.exe elevated

launcher_windows=$(timeout 60 winepath -w "$launcher" 2>/dev/null)
launch_case "launcher --probe-ui with an unpaired surrogate" 87 "$launcher_windows" \
  '--probe-ui C:\ui\uD800.exe S-1-5-21-1'
launch_case "launcher with an unpaired surrogate as its option" 87 "$launcher_windows" '--native\uDC00'

# ---- Windows Task Manager, opened directly ----

# --native with the recording program in place of Windows Task Manager.
if taskmgr_stand_in "$recorder"; then
  with_stand_in option_case "launcher --native" 0 "$launcher" --native
  if taskmgr_seen "launcher --native"; then
    pass "launcher --native: Task Manager ran"
    expect_taskmgr_command_line "launcher --native"
    expect_taskmgr_free "launcher --native"
  fi
else
  fail "recording program put in place of taskmgr.exe"
fi

# ---- The Task Manager route ----

# expect_one_log_line NAME TEXT: the last run's one log line; the log is
# then removed, as every case here starts without one.
expect_one_log_line() {
  expect_log "$@"
  rm -f "$log_unix"
}

own_sid=S-1-5-21-0-0-0-1000
if cmp -s "$(taskmgr_exe)" "$recorder" && mkdir -p "$privileged_unix"; then
  # Windows passes the registered launch command followed by the command
  # line of the intercepted start. Wine reports the user as the owner of
  # every file, so the inspection refuses the privileged folder (its owner
  # is not trusted) and the route falls back to Windows Task Manager.
  rm -f "$log_unix" "$taskmgr_record"
  route_case "launcher --task-manager Taskmgr.exe /7" "$launcher" --task-manager 'C:\Windows\system32\Taskmgr.exe' /7
  rm -f "$log_unix"  # its one line, checked

  # The elevated restart of a natively started Task Manager: the launcher's
  # parent holds the native start event under its own id and is older than
  # the launcher. The route is not tried, so its owner refusal is not logged.
  case_log_mark
  output=$(with_stand_in timeout 120 wine "$native_parent" "$launcher_windows" \
    '--task-manager C:\Windows\system32\Taskmgr.exe' 2>/dev/null | tr -d '\r')
  case_log_read
  if [[ $output == "exit 0 signalled 1" ]]; then
    pass "elevated restart: exit code 0, the native start event signalled"
  else
    fail "elevated restart: exit code 0, the native start event signalled" "got '$output'"
  fi
  expect_one_log_line "elevated restart" "Windows Task Manager restarted elevated: opening it"
  if taskmgr_seen "elevated restart"; then expect_taskmgr_command_line "elevated restart"; fi

  # The window check: a name outside the window program rule is a rejected
  # command line; an accepted one is inspected and refused like the route.
  for image in other.exe nevik-taskmgr-ui.dll 'nevik-taskmgr-ui-0123.exe' '..\nevik-taskmgr-ui.exe'; do
    option_case "launcher --probe-ui $image" 87 "$launcher" --probe-ui "$image" "$own_sid"
  done
  for image in nevik-taskmgr-ui.exe NEVIK-TASKMGR-UI.EXE \
    "nevik-taskmgr-ui-------------------------------------.exe"; do
    window_check_case "launcher --probe-ui $image" "$launcher" "$image" "$own_sid"
    rm -f "$log_unix"
  done
  if [[ -z $(ls -A "$privileged_unix") && ! -e $taskmgr_record ]]; then
    pass "the route and the window check wrote nothing into the privileged folder and started nothing more"
  else
    fail "the route and the window check wrote nothing" "$(ls -A "$privileged_unix")"
  fi
  rm -rf "$privileged_unix"
else
  fail "the route's set-up: taskmgr.exe stand-in and the privileged folder"
fi

# ---- Windows Task Manager missing ----

# --native without taskmgr.exe: the start fails, is logged and alerted.
not_found="(not found; code=2 (0x00000002))"
if rm -f "$(taskmgr_exe)"; then
  # A file where the log's folder belongs: the line is lost, all else stays.
  rm -rf "$log_root"
  mkdir -p "$log_root" && : >"$log_root/logs"
  trace=$build/wine-trace-native-file-at-logs.log
  traced_run "$trace" "$launcher" --native
  if [[ $case_code -eq 1 && $case_ms -lt 10000 ]]; then
    pass "--native, file at logs: exit code 1 after $case_ms ms"
  else
    fail "--native, file at logs: exit code 1 within 10 s" "got $case_code after $case_ms ms"
  fi
  case_trace=$trace expect_alerts "--native, file at logs" "$not_found"
  expect_mitigations "launcher --native" "$trace" nevik-taskmgr-launcher.exe elevated
  if [[ -f $log_root/logs && ! -s $log_root/logs && ! -e $log_unix ]]; then
    pass "--native, file at logs: no log, the file untouched"
  else
    fail "--native, file at logs: no log, the file untouched" "$(ls -la "$log_root")"
  fi

  # The same failure with the folders free: its one line reaches the log
  # (the final path check accepts the real folders).
  rm -rf "$log_root"
  trace=$build/wine-trace-native-logged.log
  traced_run "$trace" "$launcher" --native
  expect_exit "--native without taskmgr.exe" 1
  case_trace=$trace expect_alerts "--native without taskmgr.exe" "$not_found"
  not_found_line="Windows Task Manager launch failed: $not_found"
  expect_one_log_line "--native without taskmgr.exe" "$not_found_line"

  # A log above 256 KiB is deleted through its own handle before the line.
  head -c 262145 /dev/zero | tr '\0' 'x' >"$log_unix"
  traced_run "$build/wine-trace-native-oversized.log" "$launcher" --native
  expect_one_log_line "--native with a log above 256 KiB, the log started over" "$not_found_line"
  rm -rf "$log_root"
else
  fail "taskmgr.exe removed"
fi

# ---- The launch request ----

version_129=$(printf 'a%.0s' $(seq 1 129))
for tail in '--nevik-launch' '--nevik-launch ""' "--nevik-launch $version_129" '--nevik-launch 1..2' \
  '--nevik-launch .1' '--nevik-launch 1.' '--nevik-launch 1_2' '--nevik-launch 1.2.3 --other' \
  '--nevik-launch 1.2.3 --Hidden' '--nevik-launch 1.2.3 --hidden x' '--nevik-launch --hidden 1.2.3'; do
  launch_case "launcher $tail" 87 "$launcher_windows" "$tail"
done
# Accepted command lines go on to the runtime directory, which is missing.
launch_case "launcher --nevik-launch with a 128-character version" 3 "$launcher_windows" \
  "--nevik-launch ${version_129:1}"
launch_case "launcher --nevik-launch 1.2.3 --hidden --hidden --updated without a runtime directory" 3 \
  "$launcher_windows" '--nevik-launch 1.2.3 --hidden --hidden --updated'

# A runtime directory as the product's privileged part makes it, with the
# recorder as the runtime copy and another recorder as its source.
runtime_windows="$privileged_windows\\runtime\\1.2.3\\$own_sid"
runtime_unix=$(timeout 60 winepath -u "$runtime_windows" 2>/dev/null)
copy_windows="$runtime_windows\\nevik-admin.exe"
copy_record=$runtime_unix/nevik-admin.exe.record
source_unix=$WINEPREFIX/drive_c/nevik-source
source_record=$source_unix/nevik-admin.exe.record
task_name="Nevik.1.2.3.$own_sid"
as_installed_windows=$(timeout 60 winepath -w "$as_installed" 2>/dev/null)
# as_installed_case NAME TAIL: the launcher as installed ends with 0 and
# writes no log; the Task Scheduler's trace is in case_trace.
as_installed_case() {
  WINEDEBUG=-all,+taskschd launch_case "$1" 0 "$as_installed_windows" "$2"
}
expect_no_task() {
  if ! grep -aq 'TaskFolder_GetTask' "$case_trace"; then
    pass "$1: no task looked up"
  else
    fail "$1: no task looked up" "$(grep -a 'TaskFolder_GetTask' "$case_trace" | head -n 1)"
  fi
}
if mkdir -p "$runtime_unix" "$source_unix" && cp "$recorder" "$runtime_unix/nevik-admin.exe" &&
  cp "$recorder" "$source_unix/nevik-admin.exe" &&
  printf '{"image": "nevik-admin.exe", "source": "C:\\\\nevik-source\\\\nevik-admin.exe"}' \
    >"$runtime_unix/launch.json"; then
  # Wine gives the runtime copy to the user: refused for its owner, as an
  # entry of the privileged folder (0x20000029), before anything starts.
  launch_case "launcher --nevik-launch 1.2.3 under Wine's owners" 536870953 "$launcher_windows" \
    '--nevik-launch 1.2.3 --hidden'
  if [[ ! -e $copy_record && ! -e $source_record ]]; then
    pass "launcher --nevik-launch 1.2.3 under Wine's owners: nothing started"
  else
    fail "launcher --nevik-launch 1.2.3 under Wine's owners: nothing started"
  fi

  # Past the owner check (tests/wine/launcher_as_installed_main.cc): no
  # grant, so the standard start with its marker and the options in order.
  as_installed_case "as installed, no grant" '--nevik-launch 1.2.3 --hidden --hidden --updated'
  expect_started "as installed, no grant" "$copy_record" \
    "\"$copy_windows\" \"--nevik-standard-once\" \"--hidden\" \"--hidden\" \"--updated\""
  expect_no_task "as installed, no grant"

  # A grant and its registered task: Wine's Task Scheduler finds the task by
  # its name and stops at its security descriptor (a stub), read before
  # anything else of the task, so the task is never run and the standard
  # start says why.
  cp "$runtime_unix/launch.json" "$runtime_unix/grant.json"
  if setup register-task "$task_name" "$copy_windows" '--nevik-admin-run $(Arg0)'; then
    as_installed_case "as installed, a grant" '--nevik-launch 1.2.3 --updated'
    expect_started "as installed, a grant" "$copy_record" \
      "\"$copy_windows\" \"--nevik-admin-fallback\" \"--updated\""
    if grep -a 'TaskFolder_GetTask' "$case_trace" | grep -qF ",L\"$task_name\"," &&
      grep -aq 'fixme:taskschd:regtask_GetSecurityDescriptor' "$case_trace" &&
      ! grep -aq 'Principal_get_UserId' "$case_trace" &&
      ! grep -aq 'RegisteredTask_RunEx' "$case_trace"; then
      pass "as installed, a grant: the task $task_name looked up, stopped at its security descriptor, not run"
    else
      fail "as installed, a grant: the task looked up, stopped at its security descriptor, not run" \
        "see $case_trace"
    fi
    setup delete-task "$task_name" || fail "the task deleted"
  else
    fail "the task registered"
  fi

  # An outdated runtime copy (file version 0.7.9.0, below 0.8.0) is never
  # started elevated; its source program, a file, is started instead.
  cp "$version_fixtures/nevik-version-0.7.9.0.exe" "$runtime_unix/nevik-admin.exe"
  as_installed_case "as installed, a grant and an outdated copy" '--nevik-launch 1.2.3 --hidden'
  expect_started "as installed, a grant and an outdated copy" "$source_record" \
    "\"C:\\nevik-source\\nevik-admin.exe\" \"--nevik-admin-fallback\" \"--hidden\""
  expect_no_task "as installed, a grant and an outdated copy"

  # A runtime copy that is no program: the standard start fails, 31.
  rm -f "$runtime_unix/grant.json"
  printf 'not a program' >"$runtime_unix/nevik-admin.exe"
  launch_case "as installed, a runtime copy that is no program" 31 "$as_installed_windows" '--nevik-launch 1.2.3'
  # No launch record: its read fails with 2, nothing is started.
  rm -f "$runtime_unix/launch.json"
  launch_case "as installed, no launch.json" 2 "$as_installed_windows" '--nevik-launch 1.2.3'
  if [[ ! -e $copy_record && ! -e $source_record ]]; then
    pass "as installed: nothing started by the failing cases"
  else
    fail "as installed: nothing started by the failing cases"
  fi
else
  fail "the runtime directory set up"
fi
rm -rf "$privileged_unix" "$source_unix"

# ---- The recovery program ----

# recover_case (wine-cases.sh) reads the alerts from the relay trace of
# MessageBoxW (set up above; headless, the box returns at once) and the
# relaunches from the exec channel.
recover_windows=$(timeout 60 winepath -w "$recover" 2>/dev/null)
recover_traced=${recover_windows//\\/\\\\}  # as the trace writes it
report_unix=$privileged_unix/taskmgr-error.json
mkdir -p "$privileged_unix"
recover_trace=$build/wine-recover-trace.log
case_trace=$recover_trace

for arguments in '--Restore' '--RESTORE' '--restore x' '--restore --restore' \
  '--uninstall-check x' '--uninstall-check --restore' '/restore' '-restore' '--native'; do
  # shellcheck disable=SC2086  # the words are the arguments
  recover_case "recovery program $arguments" 87 "" 0 $arguments
done
recover_case "recovery program with an empty argument" 87 "" 0 ""
launch_case "recovery program --restore with an unpaired surrogate" 87 "$recover_windows" '--restore\uDC00'

# ---- The restore and the uninstall check ----

# The IFEO key is set up by nevik-test-setup.exe as the product's enabling
# component would (exact bytes), and read back through it.
debugger_value() { setup value Debugger; }
# The launch command's bytes, written out here, apart from both programs.
launch_text='"C:\Program Files\Nevik Privileged\nevik-taskmgr-launcher.exe" --task-manager'
launch_hex="$(utf16_hex "$launch_text")0000"
recovery_record_unix=$privileged_unix/taskmgr-recovery.json

# key_case NAME EXPECTED_CODE EXPECTED_ALERTS EXPECTED_RELAUNCHES EXPECTED_DEBUGGER SET_UP... -- ARGUMENT...
# Sets up a fresh key with each SET_UP command of nevik-test-setup (words
# separated by "|"), runs the recovery program, and checks the Debugger
# value afterwards ("TYPE HEX" or "absent").
key_case() {
  local name=$1 expected=$2 expected_alerts=$3 relaunches=$4 debugger=$5
  shift 5
  setup delete-key
  local words
  while [[ $1 != -- ]]; do
    IFS="|" read -r -a words <<<"$1"
    if ! setup "${words[@]}" >/dev/null; then fail "$name: set-up '$1'"; fi
    shift
  done
  shift
  recover_case "$name" "$expected" "$expected_alerts" "$relaunches" "$@"
  expect_debugger "$name" "$debugger"
}

if setup put-launch-command && [[ $(debugger_value) == "1 $launch_hex" ]]; then
  pass "the set-up tool writes the launch command byte for byte (REG_SZ, 156 bytes)"
else
  fail "the set-up tool writes the launch command byte for byte" "got '$(debugger_value)'"
fi
other_text='"C:\Tools\other-task-manager.exe"'
other_value="1 $(utf16_hex "$other_text")0000"
long_value="1 $(printf '41%.0s' $(seq 1 16385))"

# Every Wine process is elevated, so the restore runs in the process itself.
key_case "--restore without a key" 0 "" 0 absent -- --restore
key_case "--restore with the launch command" 0 "" 0 absent put-launch-command -- --restore
key_case "--uninstall-check without a key" 0 "" 0 absent -- --uninstall-check
key_case "--uninstall-check with another tool's value" 0 "" 0 "$other_value" \
  "put-debugger|$other_text" -- --uninstall-check
key_case "--uninstall-check with the launch command (REG_SZ)" 0 "" 0 absent \
  put-launch-command -- --uninstall-check
key_case "--uninstall-check with the launch command as REG_EXPAND_SZ" 0 "" 0 "2 $launch_hex" \
  "put-launch-command|expand-sz" -- --uninstall-check
key_case "--uninstall-check with the launch command in upper case" 0 "" 0 \
  "1 $(utf16_hex '"C:\PROGRAM FILES\NEVIK PRIVILEGED\nevik-taskmgr-launcher.exe" --task-manager')0000" \
  "put-launch-command|upper-case" -- --uninstall-check
key_case "--uninstall-check with UseFilter beside the launch command" 0 "" 0 absent \
  put-launch-command "put-dword|UseFilter|1" -- --uninstall-check
if [[ $(setup value UseFilter) == "4 01000000" ]]; then
  pass "--uninstall-check with UseFilter beside the launch command: UseFilter kept"
else
  fail "--uninstall-check with UseFilter beside the launch command: UseFilter kept" \
    "got '$(setup value UseFilter)'"
fi
key_case "--uninstall-check with a 16385-byte value" 1 "registry value too long" 0 "$long_value" \
  "put-long-debugger|16385" -- --uninstall-check

# A record in phase "active": under Wine the folders belong to the user, so
# the record-based restore stops at the inspection of Program Files, and
# the exact-match removal does the work; the record stays as it was.
if setup write-record active && [[ -f $recovery_record_unix ]]; then
  # The same text as the golden record of the unit tests, but for the owner.
  fixture=$here/../fixtures/journal-active.json
  if sed -E 's/"owner": "[^"]*"/"owner": "OWNER"/' "$recovery_record_unix" |
    cmp -s - <(sed -E 's/"owner": "[^"]*"/"owner": "OWNER"/' "$fixture"); then
    pass "the set-up tool writes the recovery record in the golden layout"
  else
    fail "the set-up tool writes the recovery record in the golden layout"
  fi
  cp -p "$recovery_record_unix" "$build/wine-record-before.json"
  key_case "--uninstall-check with a record in phase active" 0 "" 0 absent \
    put-launch-command -- --uninstall-check
  if cmp -s "$recovery_record_unix" "$build/wine-record-before.json" &&
    [[ $(stat -c %Y "$recovery_record_unix") == $(stat -c %Y "$build/wine-record-before.json") ]]; then
    pass "--uninstall-check with a record in phase active: the record left exactly as it was"
  else
    fail "--uninstall-check with a record in phase active: the record left exactly as it was"
  fi
  if grep -q '"phase": "active"' "$recovery_record_unix" && [[ ! -e $privileged_unix/install.lock ]]; then
    pass "--uninstall-check with a record in phase active: still active, no lock taken"
  else
    fail "--uninstall-check with a record in phase active: still active, no lock taken"
  fi
  rm -f "$recovery_record_unix" "$build/wine-record-before.json"
else
  fail "the set-up tool writes the recovery record"
fi

# Without arguments it relaunches itself through "runas" with "--restore";
# the elevated instance restores, and neither instance shows anything.
key_case "recovery program without arguments" 0 "" 1 absent put-launch-command --
expected_execute="mask=0x00000140 hwnd=0000000000000000 verb=L\"runas\" file=L\"$recover_traced\" parm=L\"\\\"--restore\\\"\" dir=L\"C:\\\\windows\\\\system32\" show=0x00000000"
if grep -aqF "trace:exec:SHELL_execute $expected_execute" "$recover_trace"; then
  pass "recovery program without arguments: ShellExecuteExW with mask 0x140, runas, the quoted --restore, the system directory, SW_HIDE"
else
  fail "recovery program without arguments: ShellExecuteExW parameters" \
    "$(grep -a 'trace:exec:SHELL_execute mask=' "$recover_trace")"
fi
expected_child="cmdline L\"\\\"$recover_traced\\\" \\\"--restore\\\"\""
if grep -a 'trace:process:NtCreateUserProcess' "$recover_trace" | grep -qF "$expected_child"; then
  pass "recovery program without arguments: the elevated instance's command line is the quoted path and \"--restore\""
else
  fail "recovery program without arguments: the elevated instance's command line" \
    "$(grep -a 'trace:process:NtCreateUserProcess' "$recover_trace" | grep -F nevik-taskmgr-recover)"
fi

# The error report: used when fresh and well-formed, ignored otherwise, and
# never changed. A fresh one is stamped a second ahead, so a slow start of
# the program cannot make it stale. The elevated instance fails on a
# Debugger value over 16384 bytes, alerts and ends with 1; the starting one
# then looks for the report.
exited_1="maintenance helper exited with code 0x00000001"
verify_report='{"step":"restore","error":{"kind":"verifyFailed"}}'
# report_case NAME CONTENT TOUCH_DATE EXPECTED_PARENT_ALERT
report_case() {
  local name=$1 content=$2 stamp=$3 expected=$4
  setup delete-key
  setup put-long-debugger 16385 || fail "recovery program with $name: set-up"
  printf '%s' "$content" >"$report_unix"
  touch -d "$stamp" "$report_unix"
  cp -p "$report_unix" "$build/wine-report-before.json"
  recover_case "recovery program with $name" 1 "registry value too long|$expected" 1
  if cmp -s "$report_unix" "$build/wine-report-before.json" &&
    [[ $(stat -c %Y "$report_unix") == $(stat -c %Y "$build/wine-report-before.json") ]]; then
    pass "recovery program with $name: report left as it was"
  else
    fail "recovery program with $name: report left as it was"
  fi
  rm -f "$report_unix" "$build/wine-report-before.json"
}
padded_8192=$verify_report$(printf '%*s' $((8192 - ${#verify_report})) '')
report_case "a fresh report" "$verify_report" "+1 second" "post-restore verification failed"
report_case "a fresh report of 8192 bytes" "$padded_8192" "+1 second" "post-restore verification failed"
report_case "a fresh report of 8193 bytes" "$padded_8192 " "+1 second" "$exited_1"
report_case "a fresh report with an extra member" \
  '{"step":"restore","error":{"kind":"verifyFailed"},"detail":"x"}' "+1 second" "$exited_1"
report_case "a stale report" "$verify_report" "-10 seconds" "$exited_1"
report_case "a report from the future" "$verify_report" "+1 hour" "$exited_1"
setup delete-key

# ---- A relaunch that does not elevate ----

# Both programs where the consent prompt elevates nobody
# (tests/wine/*_not_elevated_main.cc): the relaunch's copy is not elevated
# either, and tells by its parent, the same program file, that it must fail
# rather than relaunch. A chain that does not stop is cut after 60 s and
# what it left running is ended with the wineserver.
chain_trace=$build/wine-trace-not-elevated.log
# chain_case NAME EXPECTED_ALERTS PROGRAM ARGUMENT...: exit code 1 within 60 s,
# one relaunch, one process of PROGRAM started (the copy), and the alerts
# of both processes ("|" between them) in the order shown.
chain_case() {
  local name=$1 program=$3 started relaunches alerts=()
  IFS='|' read -r -a alerts <<<"$2"
  shift 3
  WINEDEBUG=-all,+pid,+relay,+exec,+process case_timeout=60 case_trace=$chain_trace \
    case_run "$program" "$@"
  relaunches=$(grep -ac 'trace:exec:SHELL_execute mask=' "$chain_trace")
  # One line as a process is asked for (with its command line), one as it came.
  started=$(grep -a 'trace:process:NtCreateUserProcess .* cmdline L' "$chain_trace" |
    grep -cF "$(basename "$program")")
  [[ $case_code -ne 124 && $started -le 1 ]] || wine_stop
  expect_exit "$name" 1
  if [[ $relaunches -eq 1 && $started -eq 1 ]]; then
    pass "$name: one relaunch, the chain stops at the first copy"
  else
    fail "$name: one relaunch, the chain stops at the first copy" \
      "$relaunches relaunches, $started copies started; see $chain_trace"
  fi
  case_trace=$chain_trace expect_alerts "$name" "${alerts[@]}"
}

rm -f "$log_unix"
for arguments in "" --restore; do
  # shellcheck disable=SC2086  # no argument at all, or the one word
  chain_case "recovery program ${arguments:-without arguments}, not elevated" \
    "elevation required for restore|$exited_1" "$recover_not_elevated" $arguments
  expect_log "recovery program ${arguments:-without arguments}, not elevated"
done
code_740="(native failure; code=740 (0x000002e4))"
chain_case "launcher --native, Task Manager requiring elevation, not elevated" "$code_740" \
  "$launcher_not_elevated" --native
# The first launcher logs the elevation and its end, the copy its failure.
chain_log=$(cut -c 21- "$log_unix" 2>/dev/null | paste -sd '|')
expected_log="Windows Task Manager requires elevation: elevating native launcher"
expected_log+="|Windows Task Manager launch failed: $code_740"
expected_log+="|Windows Task Manager launch did not complete: cancelled or reported by elevated launcher"
if [[ $chain_log == "$expected_log" ]]; then
  pass "launcher --native, not elevated: the three log lines of both processes"
else
  fail "launcher --native, not elevated: the three log lines of both processes" "got '${chain_log:0:300}'"
fi
rm -rf "$log_root"

finish
