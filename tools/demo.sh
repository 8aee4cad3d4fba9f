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
# build/windows/demo-pictures/, checked by tests/wine/pictures.py. The steps
# run the cases of the Wine tests (tests/wine/wine-cases.sh) and explain them.
#
#   bash tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=tests/wine/wine-lib.sh
source "$root/tests/wine/wine-lib.sh"
# shellcheck source=tests/wine/wine-cases.sh
source "$root/tests/wine/wine-cases.sh"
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
setup_tool=$build/tests/wine/nevik-test-setup.exe
spawner=$build/tests/wine/nevik-test-spawn.exe
as_installed_built=$build/tests/wine/nevik-test-launcher-as-installed.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package=$build/nevik-taskmgr-$version-win64.zip
for program in "$launcher_built" "$recover_built" "$recorder_built" "$setup_tool" "$spawner" \
  "$as_installed_built" "$package"; do
  [ -f "$program" ] || { echo "the build did not produce $program" >&2; exit 1; }
done

# Headless and quiet: without a display MessageBoxW returns at once, and
# Wine's own diagnostics go to a file, away from what the demo shows. The
# alert texts are English everywhere; the C locale makes the title English too.
export WINEPREFIX=$build/demo-prefix
wine_headless
export LC_ALL=C.UTF-8
unset NEVIK_LOCALE WINEDLLOVERRIDES
wine_log=$build/demo-wine.log
: >"$wine_log"
setup_log=$wine_log
# Each run: the program's output and Wine's into the Wine log, Wine's
# standard error (the relay trace, for the alerts) first into case_trace.
case_output=$wine_log
case_trace=$build/demo-relay.txt
case_timeout=$timeout_seconds

finish() {
  taskmgr_restore || true
  display_stop
  wine_stop
}
trap finish EXIT

wine_quiet() { timeout "$timeout_seconds" wine "$@" 2>>"$wine_log"; }

# fresh_prefix: a new Wine prefix at $WINEPREFIX with one server for all that
# follows (ended by finish()), the relay trace of MessageBoxW (the alerts are
# read from it), the privileged folder made, and the paths of the privileged
# folder, the recovery record and the launcher log.
fresh_prefix() {
  if ! wine_fresh_prefix "$wine_log" keep-server; then
    echo "wineboot failed; see $wine_log" >&2
    exit 1
  fi
  wine_trace_calls user32.MessageBoxW
  wine_privileged_folder
  record_unix=$privileged_unix/taskmgr-recovery.json
  mkdir -p "$privileged_unix"
  wine_find_log || true
}

echo "making a fresh Wine prefix in $WINEPREFIX"
fresh_prefix
cp "$launcher_built" "$recover_built" "$privileged_unix/"
launcher="$privileged_windows\\nevik-taskmgr-launcher.exe"
recover="$privileged_windows\\nevik-taskmgr-recover.exe"
echo "installed nevik-taskmgr-launcher.exe and nevik-taskmgr-recover.exe in $privileged_windows"
echo "the launcher log: $log_windows"

# --- one step -------------------------------------------------------------

step=0
failures=()
failed_steps=0
last_failed_step=0
heading=

begin() {
  step=$((step + 1))
  heading=$1
  echo
  echo "Step $step. $heading"
}

note() { echo "  $*"; }

# The harness's checks report here: a check that held is not shown, one that
# did not is, and fails its step.
pass() { :; }
fail() {
  if [ "$last_failed_step" -ne "$step" ]; then
    failed_steps=$((failed_steps + 1))
    last_failed_step=$step
  fi
  failures+=("step $step ($heading): $1${2:+ ($2)}")
  echo "  NOT AS DESCRIBED: $1${2:+ ($2)}"
}
case_note() { note "$@"; }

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

# Each run of a case: its command line, exit code and the log lines it added.
case_shown() {
  cat "$case_trace" >>"$wine_log"
  note "command line: $1"
  show_outcome
}
show_outcome() {
  local line
  note "exit code: $case_code ($(meaning "$case_code"))"
  if [ ${#case_log_lines[@]} -eq 0 ]; then
    note "taskmgr.log: no new log lines"
  else
    note "taskmgr.log, new lines:"
    for line in "${case_log_lines[@]}"; do note "    $line"; done
  fi
}

stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '

# route_step NAME COMMAND_LINE...: the launcher started as Windows starts it
# for an intercepted Task Manager, with the recorder standing in for
# taskmgr.exe (left in place for the step to read what it saw): the route's
# case, and no alert.
route_step() {
  local name=$1
  shift
  taskmgr_stand_in "$recorder_built"
  WINEDEBUG=-all,+relay route_case "$name" "$launcher" --task-manager "$@"
  expect_alerts "$name"
}

# --- the walk-through -----------------------------------------------------

begin "The launcher started without any option"
option_case "launcher without arguments" 87 "$launcher"

begin "The self-test child: the product's enable check starts the launcher this way and expects it to end at once"
option_case "launcher --probe-child" 0 "$launcher" --probe-child

begin "Options are case-sensitive: --NATIVE is not --native"
option_case "launcher --NATIVE" 87 "$launcher" --NATIVE

begin "An option followed by an argument it does not take"
option_case "launcher --native x" 87 "$launcher" --native x

begin "Open Windows Task Manager directly (here Wine's own taskmgr.exe)"
option_case "launcher --native" 0 "$launcher" --native
note "Wine's taskmgr.exe ends at once when there is no display, so no window appears."

begin "What Windows Task Manager receives when the launcher opens it"
note "a recording program stands in for C:\\windows\\system32\\taskmgr.exe"
taskmgr_stand_in "$recorder_built"
with_stand_in option_case "launcher --native" 0 "$launcher" --native
if taskmgr_seen "launcher --native"; then
  note "Task Manager saw:"
  note "    command line:      $seen_command_line"
  note "    current directory: $seen_directory"
  note "    debugger attached: $([ "$seen_debugger" = 0 ] && echo no || echo "yes ($seen_debugger)")"
  expect_taskmgr_command_line "launcher --native"
  expect_taskmgr_free "launcher --native"
fi
taskmgr_restore

begin "Windows Task Manager cannot be started: the failure is logged and shown in an alert"
note "C:\\windows\\system32\\taskmgr.exe is replaced by a file that is not a program"
not_a_program=$build/demo-not-a-program.exe
echo "this file is not a program" >"$not_a_program"
taskmgr_stand_in "$not_a_program"
WINEDEBUG=-all,+relay with_stand_in case_run "$launcher" --native
taskmgr_restore
expect_exit "--native, taskmgr.exe no program" 1
mapfile -d '' -t alert < <(wine_alerts "$case_trace")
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
if [ ${#case_log_lines[@]} -ne 1 ]; then
  fail "${#case_log_lines[@]} new log lines, expected 1"
elif ! [[ ${case_log_lines[0]} =~ $stamp ]] || [[ ${case_log_lines[0]:20} != "$prefix"?* ]]; then
  fail "log line \"${case_log_lines[0]}\", expected a time stamp and \"$prefix\" with the reason"
elif [ "${alert[0]:-0}" -eq 1 ]; then
  detail=${case_log_lines[0]:20+${#prefix}}
  text=${alert[4]}
  # Wine cuts long texts and marks the cut with "...".
  if [ "$text" != "$detail" ] && ! { [ "${text%...}" != "$text" ] && [[ $detail == "${text%...}"* ]]; }; then
    fail "the alert's text is not the reason in the log line"
  fi
fi

begin "Task Manager opened through its registration (Ctrl+Shift+Esc, the taskbar menu, the Run dialog)"
note "Windows runs the registered launch command, \"<launcher>\" --task-manager, followed by the"
note "command line of the intercepted start; a recording program stands in for taskmgr.exe again"
route_step "launcher --task-manager Taskmgr.exe /7" 'C:\Windows\system32\Taskmgr.exe' /7
note "what the launcher decided: this start is no elevated restart of a Task Manager it opened"
note "(its parent holds no native start event), so it tried Nevik's window. That route trusts only"
note "$privileged_windows, and Wine reports the signed-in user as the owner of"
note "every file: the folder fails its owner check (0x20000025: the protected directory, reason"
note "owner) before the recovery record is even read. The launcher logged why and opened Windows"
note "Task Manager instead; the user always gets a Task Manager, and no message box is shown."
if [ -n "$seen_command_line" ]; then
  note "Windows Task Manager saw the command line $seen_command_line: the switch /7 was dropped"
fi
taskmgr_restore

# The IFEO key through the set-up tool of the tests, which writes it as the
# product's enabling component would and reads it back byte for byte.
show_key() {
  note "the IFEO key of taskmgr.exe now:"
  setup show | sed 's/^/      /'
}
launch_value="1 $(utf16_hex "\"$privileged_windows\\nevik-taskmgr-launcher.exe\" --task-manager")0000"
other_tool='"C:\Tools\other-task-manager.exe"'

own_sid=S-1-5-21-0-0-0-1000  # the signed-in user of every Wine prefix

begin "The enable-time window check: the product's enabling component asks whether its window starts"
WINEDEBUG=-all,+relay window_check_case "launcher --probe-ui nevik-taskmgr-ui.exe" \
  "$launcher" nevik-taskmgr-ui.exe "$own_sid"
expect_alerts "launcher --probe-ui nevik-taskmgr-ui.exe"
note "The window program would start from $privileged_windows in mode \"probe\"; that folder"
note "fails its owner check under Wine first. A name outside the window program rule is not"
note "even looked at:"
option_case "launcher --probe-ui ..\\nevik-taskmgr-ui.exe" 87 "$launcher" --probe-ui '..\nevik-taskmgr-ui.exe' "$own_sid"

begin "An installed product version started on request (--nevik-launch): the command line"
note "the version is 1 to 128 letters, digits, dots and hyphens without empty parts; then only"
note "--updated and --hidden. Nothing is logged or shown on this path; the exit code says it all."
WINEDEBUG=-all,+relay option_case "launcher --nevik-launch 1..2 --hidden" 87 "$launcher" --nevik-launch 1..2 --hidden
expect_alerts "launcher --nevik-launch 1..2 --hidden"
option_case "launcher --nevik-launch 1.2.3 --minimised" 87 "$launcher" --nevik-launch 1.2.3 --minimised

runtime_windows="$privileged_windows\\runtime\\1.2.3\\$own_sid"
runtime_unix=$(wine_quiet winepath -u "$runtime_windows")
started_record=$runtime_unix/nevik-admin.exe.record

begin "--nevik-launch with version 1.2.3 installed for this user"
note "the product's privileged part would have made $runtime_windows"
note "with launch.json naming the runtime copy; a recording program is the copy here"
mkdir -p "$runtime_unix"
cp "$recorder_built" "$runtime_unix/nevik-admin.exe"
printf '{"image": "nevik-admin.exe", "source": "C:\\\\Nevik\\\\nevik-admin.exe"}' >"$runtime_unix/launch.json"
note "launch.json: $(cat "$runtime_unix/launch.json")"
launch_case "launcher --nevik-launch 1.2.3 under Wine's owners" 536870953 "$launcher" '--nevik-launch 1.2.3 --hidden'
note "The runtime copy is inspected before anything starts, and under Wine it belongs to the"
note "user: refused for its owner (0x20000029), nothing is started."
[ ! -f "$started_record" ] || fail "the runtime copy was started"

begin "--nevik-launch past the owner check, as on an installed Windows"
note "a test build of the launcher (tests/wine/launcher_as_installed_main.cc) sees the folders"
note "owned by Administrators and a standard user's token, as Windows shows them; all else is Wine's"
as_installed=$(wine_quiet winepath -w "$as_installed_built")
launch_case "as installed, no grant" 0 "$as_installed" '--nevik-launch 1.2.3 --hidden --updated'
expect_started "as installed, no grant" "$started_record" \
  "\"$runtime_windows\\nevik-admin.exe\" \"--nevik-standard-once\" \"--hidden\" \"--updated\""
note "no grant.json, so the copy started with standard rights: $started_line"

begin "--nevik-launch with an administrator grant: the elevated start through the scheduled task"
cp "$runtime_unix/launch.json" "$runtime_unix/grant.json"
wine_start_task_scheduler "$build/demo-schedule.log"
task_name="Nevik.1.2.3.$own_sid"
setup register-task "$task_name" "$runtime_windows\\nevik-admin.exe" '--nevik-admin-run $(Arg0)' ||
  fail "the task could not be registered"
note "grant.json is in place and the task $task_name is registered, as the product's"
note "privileged part would do it"
launch_case "as installed, a grant" 0 "$as_installed" '--nevik-launch 1.2.3 --updated'
expect_started "as installed, a grant" "$started_record" \
  "\"$runtime_windows\\nevik-admin.exe\" \"--nevik-admin-fallback\" \"--updated\""
note "started: $started_line"
note "Wine's Task Scheduler finds the task but cannot give its security descriptor (GetSecurityDescriptor"
note "is not implemented), so the task is not verified and never run; the copy starts with standard"
note "rights and says why. On Windows the task runs it elevated and it answers on the ready event."
setup delete-task "$task_name" >/dev/null || true
rm -rf "$privileged_unix/runtime"

begin "The recovery program with an option in other letter case: nothing is done, nothing is shown"
option_case "recovery program --Restore" 87 "$recover" --Restore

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
recover_case "--uninstall-check with a record in phase active" 0 "" 0 --uninstall-check
show_key
expect_debugger "--uninstall-check with a record in phase active" absent
[ "$(setup value GlobalFlag)" = "4 00000000" ] || fail "GlobalFlag is not in place"
note "Wine gives every file to the user who runs it, so the privileged folders fail their"
note "inspection and the record-based restore stops there: the exact-match removal took the"
note "value out and left the record as it was. With the folders owned by Administrators, as"
note "on Windows, the record-based restore does it and moves the record to \"restored\"."
[ "$(cat "$record_unix")" = "$record_before" ] || fail "the recovery record changed"

begin "Another tool's Debugger value is left alone"
setup put-debugger "$other_tool" || fail "the set-up tool failed"
show_key
recover_case "--uninstall-check with another tool's value" 0 "" 0 --uninstall-check
show_key
expect_debugger "--uninstall-check with another tool's value" "1 $(utf16_hex "$other_tool")0000"

begin "The recovery program with --restore, as an elevated administrator runs it"
note "every Wine process is elevated, so it restores in the process itself"
setup delete-key >/dev/null
setup put-launch-command || fail "the set-up tool failed"
show_key
recover_case "--restore with the launch command" 0 "" 0 --restore
show_key
expect_debugger "--restore with the launch command" absent

begin "The recovery program started without any option: it starts itself elevated with --restore"
note "Wine runs \"runas\" without a consent prompt; the elevated instance restores."
setup delete-key >/dev/null
setup put-launch-command || fail "the set-up tool failed"
show_key
recover_case "recovery program without arguments" 0 "" 1
show_key
expect_debugger "recovery program without arguments" absent
setup delete-key >/dev/null
rm -f "$record_unix"

# --- the package on a fresh machine ----------------------------------------

begin "The release package, unpacked into a fresh prefix's privileged folder"
note "package: $package"
taskmgr_restore
wine_stop
export WINEPREFIX=$build/demo-package-prefix
fresh_prefix
note "a fresh Wine prefix: $WINEPREFIX"
# python3 is among the packages install-deps.sh brings; unzip is not.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$package" "$privileged_unix" || fail "the package did not unpack"
note "$privileged_windows now holds:"
(cd "$privileged_unix" && ls -1) | sed 's/^/      /'
sums_status=0
sums=$(cd "$privileged_unix" && sha256sum -c SHA256SUMS 2>&1) || sums_status=$?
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
route_step "launcher --task-manager taskmgr.exe /4" 'C:\Windows\system32\taskmgr.exe' /4
note "the log: $log_windows"
note "On Windows, with the folder owned by Administrators, the line ends in \"recovery record"
note "missing\": the folder passes and there is no record. Under Wine every file is the user's,"
note "so the folder's owner check refuses it first (0x20000025); either way Windows Task Manager"
note "opens."
if [ -n "$seen_command_line" ]; then
  note "Windows Task Manager started: command line $seen_command_line, debugger attached: $([ "$seen_debugger" = 0 ] && echo no || echo "yes ($seen_debugger)")"
  expect_taskmgr_free "launcher --task-manager taskmgr.exe /4"
fi
taskmgr_restore

begin "Undone with the recovery program, the README's first way back"
setup put-dword GlobalFlag 0 || fail "the set-up tool failed"
recover_case "--uninstall-check with the launch command (REG_SZ)" 0 "" 0 --uninstall-check
show_key
expect_debugger "--uninstall-check with the launch command (REG_SZ)" absent
[ "$(setup value GlobalFlag)" = "4 00000000" ] || fail "the key's other value did not stay"
[ ! -e "$record_unix" ] || fail "a recovery record appeared"
setup delete-key >/dev/null

# --- the main job, and pictures under a real display -----------------------

responder_built=$build/tests/wine/nevik-test-responder.exe
window_program=$privileged_unix/nevik-taskmgr-ui.exe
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
  if [ -f "$taskmgr_record" ]; then
    fail "Windows Task Manager started: $(recorded "$taskmgr_record" command_line)"
  else
    note "Windows Task Manager did not start"
  fi
}

# as_installed_route NAME: the as-installed launcher started as Windows starts
# it for an intercepted Task Manager, the recorder standing in for taskmgr.exe.
as_installed_route() {
  taskmgr_stand_in "$recorder_built"
  with_stand_in case_run "$as_installed" --task-manager 'C:\Windows\system32\taskmgr.exe'
  expect_exit "$1" 0
}

step_main_job() {
  local name="the main job"
  begin "The main job: Task Manager opened through its registration, and Nevik's window answers"
  note "the launcher here is the test build tests/wine/launcher_as_installed_main.cc: the whole launcher"
  note "on Wine, except that it sees the privileged folder owned by Administrators and a standard"
  note "user's token, as an installed Windows shows them (Wine gives every file to the user, so the"
  note "real launcher stops at the folder's owner check, as shown above)"
  note "the recovery record is in phase \"active\"; the tests' responder (tests/fixtures/responder_main.cc)"
  note "stands in for the product window as $privileged_windows\\nevik-taskmgr-ui.exe"
  window_program_as ""
  WINEDEBUG=-all,+relay as_installed_route "$name"
  expect_log "$name"
  expect_alerts "$name"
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
  taskmgr_restore
}

step_window_not_answering() {
  local name="window not answering"
  begin "The same start with Nevik's window not answering"
  note "the responder now signals ready only after 11 s: the launcher waits 10 s for it"
  window_program_as ready-late
  WINEDEBUG=-all,+relay as_installed_route "$name"
  expect_alerts "$name"
  note "the launcher ended after $(((case_ms + 500) / 1000)) s"
  [ "$case_ms" -ge 10000 ] || fail "the launcher gave up after $case_ms ms, before the 10 s wait"
  local activation='^interface activation failed: stage=wait for interface ready; reason=UI readiness timed out; probe=false; launcher_elevated=false; child=\(running=true, exit_code=0x00000103\); elapsed_ms=1[0-9]{4}$'
  if [ ${#case_log_lines[@]} -ne 2 ]; then
    fail "${#case_log_lines[@]} new log lines, expected 2"
  else
    [[ ${case_log_lines[0]} =~ $stamp ]] && [[ ${case_log_lines[0]:20} =~ $activation ]] ||
      fail "log line \"${case_log_lines[0]}\" is not the failed activation after 10 s"
    [[ ${case_log_lines[1]} =~ $stamp ]] &&
      [ "${case_log_lines[1]:20}" = "Nevik launch failed; opening Windows Task Manager: UI readiness timed out" ] ||
      fail "log line \"${case_log_lines[1]}\" is not the fallback to Windows Task Manager"
  fi
  if taskmgr_seen "$name"; then
    expect_taskmgr_command_line "$name"
    note "then Windows Task Manager started, command line $seen_command_line: the user still gets a Task Manager"
  fi
  taskmgr_restore
  # The late responder ends by itself within a second or two.
  sleep 2
}

# picture_of_alert FILE TITLE [VARIABLE=VALUE...]: a failed --native with the
# display, the alert titled TITLE photographed to FILE and its OK pressed.
# The harness's case_run in two halves around the key press, as the alert
# holds the program until its OK is pressed.
picture_of_alert() {
  local file=$1 title=$2 name="alert picture $1" id pid
  shift 2
  note "command line: $(windows_command_line "$launcher" --native)${*:+ (with $*)}"
  case_log_mark
  with_stand_in env "$@" WINEDEBUG=-all,+relay \
    timeout "$case_timeout" wine "$launcher" --native >>"$case_output" 2>"$case_trace" &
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
  case_code=0
  wait "$pid" || case_code=$?
  case_log_read
  cat "$case_trace" >>"$wine_log"
  show_outcome
  expect_exit "$name" 1
  expect_log "$name" "Windows Task Manager launch failed: (native failure; code=193 (0x000000c1))"
  alert_caption=$title expect_alerts "$name" "(native failure; code=193 (0x000000c1))"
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
  taskmgr_stand_in "$not_a_program"
  picture_of_alert alert-en.png "Nevik Task Manager Replacement"
  note "the same with NEVIK_LOCALE=de: the title in German, the text the same technical line"
  picture_of_alert alert-de.png "Task-Manager-Ersetzung durch Nevik" NEVIK_LOCALE=de
  taskmgr_restore

  local name="window picture" id
  note "the main job again, the responder opening a small window as the product window's stand-in"
  window_program_as window
  as_installed_route "$name"
  expect_log "$name"
  if id=$(display_window "Nevik Task Manager (stand-in window)" 10); then
    display_picture "$id" "$pictures/window.png" || fail "no picture of the window"
    note "picture: $pictures/window.png"
    display_press "$id" Escape || fail "the key press failed"
    display_gone "$id" 10 || fail "the window stayed after a key was pressed in it"
  else
    fail "no window titled \"Nevik Task Manager (stand-in window)\" within 10 s"
  fi
  no_task_manager
  taskmgr_restore
  rm -f "$window_program" "$window_program".* "$record_unix"

  wine_stop
  display_stop
  note "the pixel checks (tests/wine/pictures.py: sizes, not one plain colour, the error icon's red):"
  local checked=0
  python3 "$root/tests/wine/pictures.py" "$pictures" | sed 's/^/      /' || checked=$?
  [ "$checked" -eq 0 ] || fail "a picture failed its pixel check"
}

begin "The installed programs' signatures, checked against the throwaway CA"
for program in nevik-taskmgr-launcher.exe nevik-taskmgr-recover.exe; do
  note "osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in $privileged_windows\\$program:"
  verified=$(osslsigncode verify -CAfile "$signing/ca.pem" -TSA-CAfile "$signing/ca.pem" \
    -in "$privileged_unix/$program" 2>&1) || fail "osslsigncode verify refused $program"
  grep -E '^\s*(Message digest algorithm  |Signature verification|Timestamp Server Signature verification|Timestamp time)' \
    <<<"$verified" | sed 's/^[[:space:]]*/      /' || true
  if ! python3 tools/release/checks.py signature "$privileged_unix/$program" "$signing/ca.pem" \
      "$signing/ca.pem" | sed "s|$privileged_unix/||; s/^/      release check: /"; then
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
