#!/usr/bin/env bash
# Builds the Windows programs and walks through what they do, under Wine, in a
# fresh prefix made inside the build folder (never the user's own). Each step
# shows the command line, the exit code and what it means, and the lines the
# launcher added to its log; every step is checked, and the script ends with
# 0 only when each one behaved as shown. It ends with the release package on
# a second fresh prefix: unpacked, registered with the README's own reg add
# line, Task Manager opened through it, and undone by the recovery program.
# Then the main job: the Task Manager route reaching the product window (the
# tests' responder), and its fallback when the window does not answer; and
# under Xvfb, pictures of the alert and of that window in
# build/windows/demo-pictures/, checked by tests/wine/pictures.py.
#
#   bash tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=tests/wine/wine-lib.sh
source "$root/tests/wine/wine-lib.sh"
# shellcheck source=tests/wine/display.sh
source "$root/tests/wine/display.sh"

timeout_seconds=120

bash tools/install-deps.sh

build=$root/build/windows
mkdir -p "$build"
# The package is signed as a release is, with a throwaway CA and
# certificate made here (never kept anywhere else) and a local time stamp.
signing=$build/demo-signing
echo "building the Windows programs and the package, signed with a throwaway certificate from $signing"
if ! { bash tools/release/make-test-certificates.sh "$signing" && cmake --preset windows &&
    NEVIK_SIGN_PKCS12=$signing/signer.p12 NEVIK_SIGN_PASSWORD_FILE=$signing/signer.pass \
    NEVIK_SIGN_TSA_CERTS=$signing/tsa-chain.pem NEVIK_SIGN_TSA_KEY=$signing/tsa.key \
    cmake --build --preset windows --target package; } >"$build/demo-build.log" 2>&1; then
  tail -n 40 "$build/demo-build.log"
  echo "the build failed; the whole output is in $build/demo-build.log" >&2
  exit 1
fi

launcher_built=$build/bin/nevik-taskmgr-launcher.exe
recover_built=$build/bin/nevik-taskmgr-recover.exe
recorder_built=$build/tests/wine/nevik-test-recorder.exe
setup_built=$build/tests/wine/nevik-test-setup.exe
spawn_built=$build/tests/wine/nevik-test-spawn.exe
as_installed_built=$build/tests/wine/nevik-test-launcher-as-installed.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package=$build/nevik-taskmgr-$version-win64.zip
for program in "$launcher_built" "$recover_built" "$recorder_built" "$setup_built" "$spawn_built" \
  "$as_installed_built" "$package"; do
  [ -f "$program" ] || { echo "the build did not produce $program" >&2; exit 1; }
done

# Headless and quiet: without a display MessageBoxW returns at once, and
# Wine's own diagnostics go to a file, away from what the demo shows. The
# alert texts are English everywhere; the C locale makes the title English too.
export WINEPREFIX=$build/demo-prefix
export WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY NEVIK_LOCALE WINEDLLOVERRIDES
wine_log=$build/demo-wine.log
: >"$wine_log"

system32=$WINEPREFIX/drive_c/windows/system32
taskmgr_saved=$build/demo-taskmgr.exe.saved

# Replaces a file by renaming a copy over it: a program that still runs from
# the old file keeps its image.
put_in_place() {
  cp "$1" "$2.demo-new" && mv -f "$2.demo-new" "$2"
}

restore_taskmgr() {
  if [ -f "$taskmgr_saved" ] && [ -d "$system32" ]; then
    put_in_place "$taskmgr_saved" "$system32/taskmgr.exe"
  fi
}

finish() {
  restore_taskmgr || true
  display_stop
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap finish EXIT

wine_quiet() { timeout "$timeout_seconds" wine "$@" 2>>"$wine_log"; }

folder_windows='C:\Program Files\Nevik Privileged'

# fresh_prefix: a new Wine prefix at $WINEPREFIX with one server for all that
# follows (ended by finish()), its taskmgr.exe saved, the relay trace of
# MessageBoxW (the alerts are read from it), the privileged folder made, and
# the paths of the privileged folder, the recovery record and the launcher log.
fresh_prefix() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  system32=$WINEPREFIX/drive_c/windows/system32
  # No Mono or Gecko: their installers would ask for a display.
  if ! WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >>"$wine_log" 2>&1; then
    echo "wineboot failed; see $wine_log" >&2
    exit 1
  fi
  timeout 60 wineserver -w >>"$wine_log" 2>&1 || true
  wineserver -p >>"$wine_log" 2>&1
  cp "$system32/taskmgr.exe" "$taskmgr_saved"
  wine_quiet reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d user32.MessageBoxW /f >>"$wine_log"
  folder_unix=$(wine_quiet winepath -u "$folder_windows")
  record_unix=$folder_unix/taskmgr-recovery.json
  mkdir -p "$folder_unix"
  local local_app_data
  local_app_data=$(wine_quiet cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
  log_windows="$local_app_data\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log"
  log_unix=$(wine_quiet winepath -u "$log_windows")
}

echo "making a fresh Wine prefix in $WINEPREFIX"
fresh_prefix
cp "$launcher_built" "$recover_built" "$folder_unix/"
launcher="$folder_windows\\nevik-taskmgr-launcher.exe"
recover="$folder_windows\\nevik-taskmgr-recover.exe"
echo "installed nevik-taskmgr-launcher.exe and nevik-taskmgr-recover.exe in $folder_windows"
echo "the launcher log: $log_windows"

# --- one step -------------------------------------------------------------

step=0
failures=()
failed_steps=0
last_failed_step=0
heading=
code=0
new_lines=()
relay=$build/demo-relay.txt

begin() {
  step=$((step + 1))
  heading=$1
  echo
  echo "Step $step. $heading"
}

note() { echo "  $*"; }

fail() {
  if [ "$last_failed_step" -ne "$step" ]; then
    failed_steps=$((failed_steps + 1))
    last_failed_step=$step
  fi
  failures+=("step $step ($heading): $*")
  echo "  NOT AS DESCRIBED: $*"
}

windows_command_line() {
  local out= argument
  for argument in "$@"; do
    case $argument in
      *' '* | '') argument="\"$argument\"" ;;
    esac
    out+="${out:+ }$argument"
  done
  echo "$out"
}

log_length() { if [ -f "$log_unix" ]; then wc -l <"$log_unix"; else echo 0; fi; }

meaning() {
  case $1 in
    0) echo "done" ;;
    1) echo "failed" ;;
    3) echo "ERROR_PATH_NOT_FOUND" ;;
    31) echo "the start with standard rights failed" ;;
    87) echo "ERROR_INVALID_PARAMETER: command line not accepted" ;;
    124) echo "did not end within $timeout_seconds seconds" ;;
    536870953) echo "0x20000029: an entry of the privileged folder failed its inspection" ;;
    *) echo "not one of the program's exit codes" ;;
  esac
}

# run PROGRAM ARGUMENTS...: runs it, shows its command line, exit code and
# new log lines. Wine's standard error goes to $relay, for the alert steps.
run() {
  local before
  note "command line: $(windows_command_line "$@")"
  before=$(log_length)
  code=0
  timeout "$timeout_seconds" wine "$@" >>"$wine_log" 2>"$relay" || code=$?
  cat "$relay" >>"$wine_log"
  show_outcome "$before"
}

# run_whole PROGRAM TAIL: as run, for a program whose exit codes do not fit
# in the one byte that wine passes on: the tests' spawner starts PROGRAM (a
# Windows path) with the command line tail TAIL and prints its whole code.
run_whole() {
  local before output
  note "command line: $(windows_command_line "$1") $2"
  before=$(log_length)
  output=$(timeout "$timeout_seconds" wine "$spawn_built" "$1" "$2" 2>"$relay" | tr -d '\r') || true
  cat "$relay" >>"$wine_log"
  code=${output#exit }
  [[ $code =~ ^[0-9]+$ ]] || code=124
  show_outcome "$before"
}

# The exit code and the log lines added since the log had BEFORE lines.
show_outcome() {
  local before=$1 line
  note "exit code: $code ($(meaning "$code"))"
  new_lines=()
  if [ -f "$log_unix" ]; then
    mapfile -t new_lines < <(tail -n +"$((before + 1))" "$log_unix")
  fi
  if [ ${#new_lines[@]} -eq 0 ]; then
    note "taskmgr.log: no new log lines"
  else
    note "taskmgr.log, new lines:"
    for line in "${new_lines[@]}"; do note "    $line"; done
  fi
}

expect_code() {
  [ "$code" -eq "$1" ] || fail "exit code $code, expected $1 ($(meaning "$1"))"
}

stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '

# expect_log [TEXT...]: the new lines, each a time stamp followed by TEXT.
expect_log() {
  local wants=("$@") i
  if [ ${#new_lines[@]} -ne ${#wants[@]} ]; then
    fail "${#new_lines[@]} new log lines, expected ${#wants[@]}"
    return
  fi
  for ((i = 0; i < ${#wants[@]}; i++)); do
    if ! [[ ${new_lines[$i]} =~ $stamp ]] || [ "${new_lines[$i]:20}" != "${wants[$i]}" ]; then
      fail "log line \"${new_lines[$i]}\", expected a time stamp and \"${wants[$i]}\""
    fi
  done
}

# Decodes the MessageBoxW calls of Wine's relay trace in $relay: a count,
# then owner, style, caption and text of each call, NUL-separated. Texts that
# Wine cut keep its "..." marker.
alerts() {
  python3 - "$relay" <<'EOF'
import re, sys
string = r'L"((?:[^"\\]|\\[nrt"\\]|\\[0-9a-fA-F]{4})*)"(\.\.\.)?'
call = re.compile(r'Call user32\.MessageBoxW\(([0-9a-fA-F]+),[0-9a-fA-F]+ ' + string +
                  r',[0-9a-fA-F]+ ' + string + r',([0-9a-fA-F]+)\)')
simple = {'n': '\n', 'r': '\r', 't': '\t', '"': '"', '\\': '\\'}
def decode(text):
    return re.sub(r'\\([nrt"\\]|[0-9a-fA-F]{4})',
                  lambda m: simple.get(m.group(1)) or chr(int(m.group(1), 16)), text)
found = []
with open(sys.argv[1], encoding='utf-8', errors='replace') as trace:
    for line in trace:
        m = call.search(line)
        if m:
            found += [str(int(m.group(1), 16)), '0x%08x' % int(m.group(6), 16),
                      decode(m.group(4)) + (m.group(5) or ''), decode(m.group(2)) + (m.group(3) or '')]
sys.stdout.write('\0'.join([str(len(found) // 4)] + found) + '\0')
EOF
}

# expect_alerts TEXT...: the alerts of the last run (from the relay trace).
expect_alerts() {
  local wants=("$@") i
  mapfile -d '' -t alert < <(alerts)
  if [ "${alert[0]:-0}" -ne ${#wants[@]} ]; then
    fail "${alert[0]:-0} alerts shown, expected ${#wants[@]}"
    return
  fi
  for ((i = 0; i < ${#wants[@]}; i++)); do
    note "alert: ${alert[4 + 4 * i]}"
    [ "${alert[4 + 4 * i]}" = "${wants[$i]}" ] || fail "alert \"${alert[4 + 4 * i]}\", expected \"${wants[$i]}\""
  done
  [ ${#wants[@]} -gt 0 ] || note "no alert"
}

# wait_for_record FILE: waits up to 30 s for the recording program's record
# FILE (the launcher does not wait for the program it starts).
wait_for_record() {
  local waited=0
  while [ ! -f "$1" ] && [ "$waited" -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -f "$1" ]
}
# seen FILE KEY: what the recording program wrote for KEY in FILE.
seen() { sed -n "s/^$2=//p" "$1" 2>/dev/null | tr -d '\r'; }

# recorder_as_taskmgr: the recording program in place of taskmgr.exe, its
# record at $record.
recorder_as_taskmgr() {
  record=$system32/taskmgr.exe.record
  rm -f "$record"
  put_in_place "$recorder_built" "$system32/taskmgr.exe"
}
# taskmgr_seen: waits for the stand-in's record and reads it into seen_*;
# Windows Task Manager is always started as its quoted path alone.
taskmgr_seen() {
  if ! wait_for_record "$record"; then
    fail "the stand-in for taskmgr.exe did not run within 30 seconds"
    return 1
  fi
  seen_command_line=$(seen "$record" command_line)
  seen_directory=$(seen "$record" current_directory)
  seen_system=$(seen "$record" system_directory)
  seen_debugger=$(seen "$record" debugger_present)
  [ "$seen_command_line" = "\"$seen_system\\taskmgr.exe\"" ] ||
    fail "Task Manager's command line is not the quoted path \"$seen_system\\taskmgr.exe\""
}
# taskmgr_back: Wine's taskmgr.exe again, the record gone.
taskmgr_back() {
  rm -f "$record"
  restore_taskmgr
}

# --- the walk-through -----------------------------------------------------

begin "The launcher started without any option"
run "$launcher"
expect_code 87
expect_log

begin "The self-test child: the product's enable check starts the launcher this way and expects it to end at once"
run "$launcher" --probe-child
expect_code 0
expect_log

begin "Options are case-sensitive: --NATIVE is not --native"
run "$launcher" --NATIVE
expect_code 87
expect_log

begin "An option followed by an argument it does not take"
run "$launcher" --native x
expect_code 87
expect_log

begin "Open Windows Task Manager directly (here Wine's own taskmgr.exe)"
run "$launcher" --native
note "Wine's taskmgr.exe ends at once when there is no display, so no window appears."
expect_code 0
expect_log

begin "What Windows Task Manager receives when the launcher opens it"
note "a recording program stands in for C:\\windows\\system32\\taskmgr.exe"
recorder_as_taskmgr
WINEDLLOVERRIDES=taskmgr.exe=n run "$launcher" --native
expect_code 0
expect_log
if taskmgr_seen; then
  note "Task Manager saw:"
  note "    command line:      $seen_command_line"
  note "    current directory: $seen_directory"
  note "    debugger attached: $([ "$seen_debugger" = 0 ] && echo no || echo "yes ($seen_debugger)")"
  [ "$seen_directory" = "$seen_system" ] ||
    fail "Task Manager's current directory is not the system directory $seen_system"
  [ "$seen_debugger" = 0 ] || fail "Task Manager still ran under the debugger"
fi
taskmgr_back

begin "Windows Task Manager cannot be started: the failure is logged and shown in an alert"
note "C:\\windows\\system32\\taskmgr.exe is replaced by a file that is not a program"
not_a_program=$build/demo-not-a-program.exe
echo "this file is not a program" >"$not_a_program"
put_in_place "$not_a_program" "$system32/taskmgr.exe"
WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay run "$launcher" --native
restore_taskmgr
expect_code 1
mapfile -d '' -t alert < <(alerts)
if [ "${alert[0]:-0}" -ne 1 ]; then
  fail "${alert[0]:-0} alerts shown, expected 1"
else
  note "the alert (read from Wine's relay trace of MessageBoxW):"
  note "    caption: ${alert[3]}"
  note "    text:    ${alert[4]}"
  note "    style:   ${alert[2]} (OK button, error icon)$([ "${alert[1]}" = 0 ] && echo ", no owner window")"
  [ "${alert[1]}" = 0 ] || fail "the alert has an owner window"
  [ "${alert[2]}" = 0x00000010 ] || fail "the alert's style is ${alert[2]}, expected 0x00000010"
  [ "${alert[3]}" = "Nevik Task Manager Replacement" ] ||
    fail "the alert's caption is \"${alert[3]}\""
fi
prefix="Windows Task Manager launch failed: "
if [ ${#new_lines[@]} -ne 1 ]; then
  fail "${#new_lines[@]} new log lines, expected 1"
elif ! [[ ${new_lines[0]} =~ $stamp ]] || [[ ${new_lines[0]:20} != "$prefix"?* ]]; then
  fail "log line \"${new_lines[0]}\", expected a time stamp and \"$prefix\" with the reason"
elif [ "${alert[0]:-0}" -eq 1 ]; then
  detail=${new_lines[0]:20+${#prefix}}
  text=${alert[4]}
  # Wine cuts long texts and marks the cut with "...".
  if [ "$text" != "$detail" ] && ! { [ "${text%...}" != "$text" ] && [[ $detail == "${text%...}"* ]]; }; then
    fail "the alert's text is not the reason in the log line"
  fi
fi

begin "Task Manager opened through its registration (Ctrl+Shift+Esc, the taskbar menu, the Run dialog)"
note "Windows runs the registered launch command, \"<launcher>\" --task-manager, followed by the"
note "command line of the intercepted start; a recording program stands in for taskmgr.exe again"
recorder_as_taskmgr
WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay run "$launcher" --task-manager 'C:\Windows\system32\Taskmgr.exe' /7
expect_code 0
expect_alerts
route_refusal="Nevik launch failed; opening Windows Task Manager: (unsafe protected directory (owner); code=536870949 (0x20000025))"
expect_log "$route_refusal"
note "what the launcher decided: this start is no elevated restart of a Task Manager it opened"
note "(its parent holds no native start event), so it tried Nevik's window. That route trusts only"
note "$folder_windows, and Wine reports the signed-in user as the owner of"
note "every file: the folder fails its owner check (0x20000025: the protected directory, reason"
note "owner) before the recovery record is even read. The launcher logged why and opened Windows"
note "Task Manager instead; the user always gets a Task Manager, and no message box is shown."
if taskmgr_seen; then
  note "Windows Task Manager saw the command line $seen_command_line: the switch /7 was dropped"
fi
taskmgr_back

# The IFEO key through the set-up tool of the tests, which writes it as the
# product's enabling component would and reads it back byte for byte.
setup() { wine_setup_tool "$setup_built" "$wine_log" "$@"; }
show_key() {
  note "the IFEO key of taskmgr.exe now:"
  setup show | sed 's/^/      /'
}
launch_value="1 $(utf16_hex "\"$folder_windows\\nevik-taskmgr-launcher.exe\" --task-manager")0000"
other_tool='"C:\Tools\other-task-manager.exe"'

own_sid=S-1-5-21-0-0-0-1000  # the signed-in user of every Wine prefix

begin "The enable-time window check: the product's enabling component asks whether its window starts"
WINEDEBUG=-all,+relay run "$launcher" --probe-ui nevik-taskmgr-ui.exe "$own_sid"
expect_code 1
expect_alerts
expect_log "enable check failed: (unsafe protected directory (owner); code=536870949 (0x20000025))"
note "The window program would start from $folder_windows in mode \"probe\"; that folder"
note "fails its owner check under Wine first. A name outside the window program rule is not"
note "even looked at:"
run "$launcher" --probe-ui '..\nevik-taskmgr-ui.exe' "$own_sid"
expect_code 87
expect_log

begin "An installed product version started on request (--nevik-launch): the command line"
note "the version is 1 to 128 letters, digits, dots and hyphens without empty parts; then only"
note "--updated and --hidden. Nothing is logged or shown on this path; the exit code says it all."
WINEDEBUG=-all,+relay run "$launcher" --nevik-launch 1..2 --hidden
expect_code 87
expect_log
expect_alerts
run "$launcher" --nevik-launch 1.2.3 --minimised
expect_code 87
expect_log

runtime_windows="$folder_windows\\runtime\\1.2.3\\$own_sid"
runtime_unix=$(wine_quiet winepath -u "$runtime_windows")
started_record=$runtime_unix/nevik-admin.exe.record
# wait_for_start: the command line the recorder saw, once it has written it.
wait_for_start() {
  wait_for_record "$started_record" && seen "$started_record" command_line
  rm -f "$started_record"
}

begin "--nevik-launch with version 1.2.3 installed for this user"
note "the product's privileged part would have made $runtime_windows"
note "with launch.json naming the runtime copy; a recording program is the copy here"
mkdir -p "$runtime_unix"
cp "$recorder_built" "$runtime_unix/nevik-admin.exe"
printf '{"image": "nevik-admin.exe", "source": "C:\\\\Nevik\\\\nevik-admin.exe"}' >"$runtime_unix/launch.json"
note "launch.json: $(cat "$runtime_unix/launch.json")"
run_whole "$launcher" '--nevik-launch 1.2.3 --hidden'
expect_code 536870953
expect_log
note "The runtime copy is inspected before anything starts, and under Wine it belongs to the"
note "user: refused for its owner (0x20000029), nothing is started."
[ ! -f "$started_record" ] || fail "the runtime copy was started"

begin "--nevik-launch past the owner check, as on an installed Windows"
note "a test build of the launcher (tests/wine/launcher_as_installed_main.cc) sees the folders"
note "owned by Administrators and a standard user's token, as Windows shows them; all else is Wine's"
as_installed=$(wine_quiet winepath -w "$as_installed_built")
run_whole "$as_installed" '--nevik-launch 1.2.3 --hidden --updated'
expect_code 0
expect_log
started=$(wait_for_start)
note "no grant.json, so the copy started with standard rights: $started"
[ "$started" = "\"$runtime_windows\\nevik-admin.exe\" \"--nevik-standard-once\" \"--hidden\" \"--updated\"" ] ||
  fail "the copy did not start with --nevik-standard-once and the options in order"

begin "--nevik-launch with an administrator grant: the elevated start through the scheduled task"
cp "$runtime_unix/launch.json" "$runtime_unix/grant.json"
wine_start_task_scheduler "$build/demo-schedule.log"
task_name="Nevik.1.2.3.$own_sid"
setup register-task "$task_name" "$runtime_windows\\nevik-admin.exe" '--nevik-admin-run $(Arg0)' ||
  fail "the task could not be registered"
note "grant.json is in place and the task $task_name is registered, as the product's"
note "privileged part would do it"
run_whole "$as_installed" '--nevik-launch 1.2.3 --updated'
expect_code 0
expect_log
started=$(wait_for_start)
note "started: $started"
note "Wine's Task Scheduler finds the task but cannot give its security descriptor (GetSecurityDescriptor"
note "is not implemented), so the task is not verified and never run; the copy starts with standard"
note "rights and says why. On Windows the task runs it elevated and it answers on the ready event."
[ "$started" = "\"$runtime_windows\\nevik-admin.exe\" \"--nevik-admin-fallback\" \"--updated\"" ] ||
  fail "the copy did not start with --nevik-admin-fallback"
setup delete-task "$task_name" >/dev/null || true
rm -rf "$folder_unix/runtime"

begin "The recovery program with an option in other letter case: nothing is done, nothing is shown"
run "$recover" --Restore
expect_code 87
expect_log

begin "The product's enabling component turns the replacement on"
note "set up here by the tests' set-up tool: the recovery record in phase \"active\","
note "Debugger = the launch command, and a value of the key that is not the product's"
setup delete-key >/dev/null
setup write-record active && setup put-launch-command && setup put-dword GlobalFlag 0 ||
  fail "the set-up tool failed"
show_key
note "taskmgr-recovery.json: phase $(sed -n 's/.*"phase": "\(.*\)".*/\1/p' "$record_unix")"
[ "$(setup value Debugger)" = "$launch_value" ] || fail "Debugger is not the launch command"

begin "The uninstaller's check: the Debugger value is the product's, so Task Manager is restored"
record_before=$(cat "$record_unix")
WINEDEBUG=-all,+relay run "$recover" --uninstall-check
expect_code 0
expect_log
expect_alerts
show_key
[ "$(setup value Debugger)" = absent ] || fail "the product's Debugger value is still there"
[ "$(setup value GlobalFlag)" = "4 00000000" ] || fail "GlobalFlag is not in place"
note "Wine gives every file to the user who runs it, so the privileged folders fail their"
note "inspection and the record-based restore stops there: the exact-match removal took the"
note "value out and left the record as it was. With the folders owned by Administrators, as"
note "on Windows, the record-based restore does it and moves the record to \"restored\"."
[ "$(cat "$record_unix")" = "$record_before" ] || fail "the recovery record changed"

begin "Another tool's Debugger value is left alone"
setup put-debugger "$other_tool" || fail "the set-up tool failed"
show_key
WINEDEBUG=-all,+relay run "$recover" --uninstall-check
expect_code 0
expect_alerts
show_key
[ "$(setup value Debugger)" != absent ] || fail "the other tool's Debugger value was removed"

begin "The recovery program with --restore, as an elevated administrator runs it"
note "every Wine process is elevated, so it restores in the process itself"
setup delete-key >/dev/null
setup put-launch-command || fail "the set-up tool failed"
show_key
WINEDEBUG=-all,+relay run "$recover" --restore
expect_code 0
expect_log
expect_alerts
show_key
[ "$(setup value Debugger)" = absent ] || fail "the product's Debugger value is still there"

begin "The recovery program started without any option: it starts itself elevated with --restore"
note "Wine runs \"runas\" without a consent prompt; the elevated instance restores."
setup delete-key >/dev/null
setup put-launch-command || fail "the set-up tool failed"
show_key
WINEDEBUG=-all,+relay run "$recover"
expect_code 0
expect_log
expect_alerts
show_key
[ "$(setup value Debugger)" = absent ] || fail "the product's Debugger value is still there"
setup delete-key >/dev/null
rm -f "$record_unix"

# --- the package on a fresh machine ----------------------------------------

begin "The release package, unpacked into a fresh prefix's privileged folder"
note "package: $package"
restore_taskmgr
timeout 30 wineserver -k >/dev/null 2>&1 || true
export WINEPREFIX=$build/demo-package-prefix
fresh_prefix
note "a fresh Wine prefix: $WINEPREFIX"
# python3 is among the packages install-deps.sh brings; unzip is not.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$package" "$folder_unix" || fail "the package did not unpack"
note "$folder_windows now holds:"
(cd "$folder_unix" && ls -1) | sed 's/^/      /'
sums_status=0
sums=$(cd "$folder_unix" && sha256sum -c SHA256SUMS 2>&1) || sums_status=$?
printf '%s\n' "$sums" | sed 's/^/      sha256sum -c: /'
[ "$sums_status" -eq 0 ] || fail "the package's checksums do not verify"
setup delete-key >/dev/null
show_key

begin "The launcher registered as Task Manager's Debugger, with the README's reg add command"
# The administrator's line, taken from the README as it stands and run by
# cmd.exe, so that its quoting is what gets tested.
registration=$(sed -n 's/^ *\(reg add "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe" .*\)$/\1/p' README.md)
if [ "$(printf '%s\n' "$registration" | grep -c .)" -ne 1 ]; then
  fail "the README does not give exactly one reg add command for the Debugger value"
else
  note "command (in cmd.exe): $registration"
  batch=$WINEPREFIX/drive_c/demo-register.cmd
  printf '@%s\r\n' "$registration" >"$batch"
  code=0
  wine_quiet cmd /c 'C:\demo-register.cmd' >>"$wine_log" || code=$?
  rm -f "$batch"
  note "exit code: $code"
  [ "$code" -eq 0 ] || fail "reg add ended with $code"
fi
show_key
note "the stored bytes, REG_SZ (1) then UTF-16LE with one terminating NUL, against the launch command:"
note "    stored:   $(setup value Debugger)"
note "    expected: $launch_value"
[ "$(setup value Debugger)" = "$launch_value" ] ||
  fail "the value reg add stored is not the launch command byte for byte"

begin "Ctrl+Shift+Esc with the launcher registered and the product not installed"
note "Windows runs the stored value followed by the intercepted command line; the recorder"
note "stands in for taskmgr.exe"
recorder_as_taskmgr
WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay run "$launcher" --task-manager 'C:\Windows\system32\taskmgr.exe' /4
expect_code 0
expect_alerts
expect_log "$route_refusal"
note "the log: $log_windows"
note "On Windows, with the folder owned by Administrators, the line ends in \"recovery record"
note "missing\": the folder passes and there is no record. Under Wine every file is the user's,"
note "so the folder's owner check refuses it first (0x20000025); either way Windows Task Manager"
note "opens."
if taskmgr_seen; then
  note "Windows Task Manager started: command line $seen_command_line, debugger attached: $([ "$seen_debugger" = 0 ] && echo no || echo "yes ($seen_debugger)")"
  [ "$seen_debugger" = 0 ] || fail "Task Manager still ran under the debugger"
fi
taskmgr_back

begin "Undone with the recovery program, the README's first way back"
setup put-dword GlobalFlag 0 || fail "the set-up tool failed"
WINEDEBUG=-all,+relay run "$recover" --uninstall-check
expect_code 0
expect_log
expect_alerts
show_key
[ "$(setup value Debugger)" = absent ] || fail "the launch command is still in Debugger"
[ "$(setup value GlobalFlag)" = "4 00000000" ] || fail "the key's other value did not stay"
[ ! -e "$record_unix" ] || fail "a recovery record appeared"
setup delete-key >/dev/null

# --- the main job, and pictures under a real display -----------------------

responder_built=$build/tests/wine/nevik-test-responder.exe
window_program=$folder_unix/nevik-taskmgr-ui.exe
pictures=$build/demo-pictures

# window_program_as OPTIONS: the responder of the tests as the window program
# in the privileged folder, its options file (tests/fixtures/responder_main.cc)
# holding OPTIONS, the recovery record in phase "active" naming it.
window_program_as() {
  cp "$responder_built" "$window_program"
  printf '%s' "$1" >"$window_program.options"
  rm -f "$window_program.seen" "$window_program.answered"
  setup write-record active || fail "the set-up tool failed"
}

# no_task_manager: Windows Task Manager did not start (given 2 s to show).
no_task_manager() {
  sleep 2
  if [ -f "$record" ]; then
    fail "Windows Task Manager started: $(seen "$record" command_line)"
  else
    note "Windows Task Manager did not start"
  fi
}

step_main_job() {
  begin "The main job: Task Manager opened through its registration, and Nevik's window answers"
  note "the launcher here is the test build tests/wine/launcher_as_installed_main.cc: the whole launcher"
  note "on Wine, except that it sees the privileged folder owned by Administrators and a standard"
  note "user's token, as an installed Windows shows them (Wine gives every file to the user, so the"
  note "real launcher stops at the folder's owner check, as shown above)"
  note "the recovery record is in phase \"active\"; the tests' responder (tests/fixtures/responder_main.cc)"
  note "stands in for the product window as $folder_windows\\nevik-taskmgr-ui.exe"
  window_program_as ""
  recorder_as_taskmgr
  WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay run "$as_installed" --task-manager 'C:\Windows\system32\taskmgr.exe'
  expect_code 0
  expect_log
  expect_alerts
  local received answers nonce launcher_id created
  received=$(iconv -f UTF-16LE -t UTF-8 "$window_program.seen" 2>/dev/null | head -n 1 | tr -d '\r')
  answers=$(tr -d '\r' <"$window_program.answered" 2>/dev/null | paste -sd ' ')
  note "the window program received: $received"
  local form='^"C:\\Program Files\\Nevik Privileged\\nevik-taskmgr-ui\.exe" "--nevik-taskmgr-entry" "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})" "([0-9]+)" "([0-9]+)" "show"$'
  if [[ $received =~ $form ]]; then
    nonce=${BASH_REMATCH[1]} launcher_id=${BASH_REMATCH[2]} created=${BASH_REMATCH[3]}
    note "    mode:                  show"
    note "    nonce:                 $nonce (names its events Local\\Nevik.Taskmgr.$nonce.ready, .commit, .done)"
    note "    launcher process id:   $launcher_id"
    note "    launcher created at:   $created ($(date -u -d "@$((created / 10000000 - 11644473600))" '+%Y-%m-%d %H:%M:%S UTC'))"
    local age=$(($(date +%s) - (created / 10000000 - 11644473600)))
    [ "$age" -ge 0 ] && [ "$age" -le 120 ] || fail "the launcher's creation time is $age s from now"
  else
    fail "the window program's command line is not the program, --nevik-taskmgr-entry, a nonce, the launcher's id and creation time, and show"
  fi
  note "the window program answered: $answers"
  [ "$answers" = "ready done" ] || fail "the window program's answers are \"$answers\", expected ready, then done"
  no_task_manager
  taskmgr_back
}

step_window_not_answering() {
  begin "The same start with Nevik's window not answering"
  note "the responder now signals ready only after 11 s: the launcher waits 10 s for it"
  window_program_as ready-late
  recorder_as_taskmgr
  local started waited
  started=$(date +%s)
  WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay run "$as_installed" --task-manager 'C:\Windows\system32\taskmgr.exe'
  waited=$(($(date +%s) - started))
  expect_code 0
  expect_alerts
  note "the launcher ended after $waited s"
  [ "$waited" -ge 10 ] || fail "the launcher gave up after $waited s, before the 10 s wait"
  local activation='^interface activation failed: stage=wait for interface ready; reason=UI readiness timed out; probe=false; launcher_elevated=false; child=\(running=true, exit_code=0x00000103\); elapsed_ms=1[0-9]{4}$'
  if [ ${#new_lines[@]} -ne 2 ]; then
    fail "${#new_lines[@]} new log lines, expected 2"
  else
    [[ ${new_lines[0]} =~ $stamp ]] && [[ ${new_lines[0]:20} =~ $activation ]] ||
      fail "log line \"${new_lines[0]}\" is not the failed activation after 10 s"
    [[ ${new_lines[1]} =~ $stamp ]] &&
      [ "${new_lines[1]:20}" = "Nevik launch failed; opening Windows Task Manager: UI readiness timed out" ] ||
      fail "log line \"${new_lines[1]}\" is not the fallback to Windows Task Manager"
  fi
  if taskmgr_seen; then
    note "then Windows Task Manager started, command line $seen_command_line: the user still gets a Task Manager"
  fi
  taskmgr_back
  # The late responder ends by itself within a second or two.
  sleep 2
}

# picture_of_alert FILE TITLE [VARIABLE=VALUE...]: a failed --native with the
# display, the alert titled TITLE photographed to FILE and its OK pressed.
picture_of_alert() {
  local file=$1 title=$2 id before pid
  shift 2
  note "command line: $(windows_command_line "$launcher" --native)${*:+ (with $*)}"
  before=$(log_length)
  env "$@" WINEDLLOVERRIDES=taskmgr.exe=n WINEDEBUG=-all,+relay \
    timeout "$timeout_seconds" wine "$launcher" --native >>"$wine_log" 2>"$relay" &
  pid=$!
  if id=$(display_window "$title" 30); then
    note "the alert \"$title\" is on the screen"
    display_picture "$id" "$pictures/$file" || fail "no picture of the alert"
    note "picture: $pictures/$file"
    display_press "$id" Return || fail "the key press failed"
    display_gone "$id" 10 || fail "the alert stayed after its OK was pressed"
    note "Return pressed: the alert's OK button"
  else
    fail "no window titled \"$title\" within 30 s"
  fi
  code=0
  wait "$pid" || code=$?
  cat "$relay" >>"$wine_log"
  show_outcome "$before"
  expect_code 1
  expect_log "Windows Task Manager launch failed: (native failure; code=193 (0x000000c1))"
  expect_alerts "(native failure; code=193 (0x000000c1))"
}

step_pictures() {
  begin "Pictures under a real display: the alert as a user sees it, and Nevik's window"
  rm -rf "$pictures"
  mkdir -p "$pictures"
  if ! display_start "$build/demo-display.log"; then
    fail "Xvfb did not start; see $build/demo-display.log"
    return
  fi
  note "Xvfb runs as display $DISPLAY, 1024x768; Wine draws its windows there, title bars included"
  display_for_wine || fail "Wine's window settings could not be made"
  note "a failed --native: taskmgr.exe is a file that is not a program, as above. Wine draws the"
  note "alert, close to Windows' own box; here it waits for its OK button, and xdotool presses it"
  put_in_place "$not_a_program" "$system32/taskmgr.exe"
  picture_of_alert alert-en.png "Nevik Task Manager Replacement"
  note "the same with NEVIK_LOCALE=de: the title in German, the text the same technical line"
  picture_of_alert alert-de.png "Task-Manager-Ersetzung durch Nevik" NEVIK_LOCALE=de
  restore_taskmgr

  note "the main job again, the responder opening a small window as the product window's stand-in"
  window_program_as window
  recorder_as_taskmgr
  WINEDLLOVERRIDES=taskmgr.exe=n run "$as_installed" --task-manager 'C:\Windows\system32\taskmgr.exe'
  expect_code 0
  expect_log
  local id
  if id=$(display_window "Nevik Task Manager (stand-in window)" 10); then
    display_picture "$id" "$pictures/window.png" || fail "no picture of the window"
    note "picture: $pictures/window.png"
    display_press "$id" Escape || fail "the key press failed"
    display_gone "$id" 10 || fail "the window stayed after a key was pressed in it"
  else
    fail "no window titled \"Nevik Task Manager (stand-in window)\" within 10 s"
  fi
  no_task_manager
  taskmgr_back
  rm -f "$window_program" "$window_program".* "$record_unix"

  timeout 30 wineserver -k >/dev/null 2>&1 || true
  display_stop
  note "the pixel checks (tests/wine/pictures.py: sizes, not one plain colour, the error icon's red):"
  local checked=0
  python3 "$root/tests/wine/pictures.py" "$pictures" | sed 's/^/      /' || checked=$?
  [ "$checked" -eq 0 ] || fail "a picture failed its pixel check"
}

begin "The installed programs' signatures, checked against the throwaway CA"
for program in nevik-taskmgr-launcher.exe nevik-taskmgr-recover.exe; do
  note "osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in $folder_windows\\$program:"
  verified=$(osslsigncode verify -CAfile "$signing/ca.pem" -TSA-CAfile "$signing/ca.pem" \
    -in "$folder_unix/$program" 2>&1) || fail "osslsigncode verify refused $program"
  grep -E '^\s*(Message digest algorithm  |Signature verification|Timestamp Server Signature verification|Timestamp time)' \
    <<<"$verified" | sed 's/^[[:space:]]*/      /' || true
  if ! python3 tools/release/checks.py signature "$folder_unix/$program" "$signing/ca.pem" \
      "$signing/ca.pem" | sed "s|$folder_unix/||; s/^/      release check: /"; then
    fail "the release checks refused the signature of $program"
  fi
done

step_main_job
step_window_not_answering
step_pictures

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "FAILED: $failed_steps of $step steps did not behave as described:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "all $step steps behaved as described"
