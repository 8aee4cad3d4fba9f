# The cases that the Wine tests (tests/wine/run-wine-tests.sh) and the
# demonstration (tools/demo.sh) share: one run of a program and the checks of
# what it did. Sourced after wine-lib.sh. The caller defines
#
#   pass NAME          a check held
#   fail NAME DETAIL   a check did not
#   case_shown LINE    after each run, with its command line as Windows
#                      writes it: the demonstration shows the run, the
#                      tests show nothing
#   case_note TEXT     what a check saw, for the demonstration to show
#
# and sets log_unix (wine_find_log), case_trace (where Wine's standard error
# of each run goes), spawner (nevik-test-spawn.exe), recover (the recovery
# program), privileged_unix and setup_tool/setup_log (wine-lib.sh's setup).

case_timeout=120
case_output=/dev/null
case_log_had=
case_log_lines=()
case_code=

# windows_command_line ARGUMENT...: the arguments as one command line, each
# with a space in it (or empty) quoted.
windows_command_line() {
  local out='' argument
  for argument in "$@"; do
    case $argument in
      *' '* | '') argument="\"$argument\"" ;;
    esac
    out+="${out:+ }$argument"
  done
  echo "$out"
}

# case_log_mark / case_log_read: around a run, the lines it added to the
# launcher log into case_log_lines; case_log_had is the log's length before,
# empty when there was no log.
case_log_mark() {
  case_log_had=
  if [ -f "$log_unix" ]; then case_log_had=$(wc -l <"$log_unix"); fi
}
case_log_read() {
  case_log_lines=()
  if [ -f "$log_unix" ]; then
    mapfile -t case_log_lines < <(tail -n +"$((${case_log_had:-0} + 1))" "$log_unix")
  fi
}

# case_run PROGRAM ARGUMENT...: runs PROGRAM under wine within case_timeout
# seconds; its exit code (the low byte, all that wine passes on) in
# case_code, its time in case_ms, Wine's standard error in case_trace.
case_run() {
  local started
  case_log_mark
  started=$(date +%s%N)
  case_code=0
  timeout "$case_timeout" wine "$@" >>"$case_output" 2>"$case_trace" || case_code=$?
  case_ms=$((($(date +%s%N) - started) / 1000000))
  case_log_read
  case_shown "$(windows_command_line "$@")"
}

# case_run_whole PROGRAM_WINDOWS TAIL: as case_run, for PROGRAM_WINDOWS (a
# Windows path) started by the spawner with the command line tail TAIL, in
# which \uXXXX is one UTF-16 unit (command lines that no shell can pass),
# with its whole exit code (124 when the spawner gave none).
case_run_whole() {
  local output
  case_log_mark
  output=$(timeout "$case_timeout" wine "$spawner" "$1" "$2" 2>"$case_trace" | tr -d '\r') || true
  case_code=${output#exit }
  [[ $case_code =~ ^[0-9]+$ ]] || case_code=124
  case_log_read
  case_shown "$(windows_command_line "$1") $2"
}

# ---- Checks of the last run ----

# expect_exit NAME WANT [GOT]: the exit code (GOT, else the last run's) is WANT.
expect_exit() {
  local got=${3-$case_code}
  if [ "$got" = "$2" ]; then
    pass "$1: exit code $2"
  else
    fail "$1: exit code $2" "got '$got'"
  fi
}

# expect_log NAME [TEXT...]: the last run added exactly one log line for each
# TEXT, a time stamp and the TEXT. With no TEXT it wrote nothing: where there
# was no log, there still is none (a log left behind is removed, so that it
# spoils no later case).
expect_log() {
  local name=$1 i ok=1 got
  shift
  if [ $# -eq 0 ] && [ -z "$case_log_had" ]; then
    if [ -e "$log_unix" ]; then
      fail "$name: no log file" "$(tail -n 3 "$log_unix")"
      rm -f "$log_unix"
    else
      pass "$name: no log file"
    fi
    return
  fi
  [ ${#case_log_lines[@]} -eq $# ] || ok=0
  for ((i = 0; ok && i < $#; i++)); do
    [[ ${case_log_lines[$i]} =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\  ]] || ok=0
    [ "${case_log_lines[$i]:20}" = "${*:i+1:1}" ] || ok=0
  done
  local what="no new log lines"
  [ $# -eq 0 ] || what="one log line \"$1\""
  [ $# -le 1 ] || what="the log lines \"$(IFS='|'; echo "$*")\""
  if ((ok)); then
    pass "$name: $what"
  else
    got=$(printf '%s|' "${case_log_lines[@]}")
    fail "$name: $what" "${#case_log_lines[@]} new lines: '${got:0:300}'"
  fi
}

# expect_alerts NAME [TEXT...]: the last run showed exactly these alerts, in
# this order (read from the relay trace of MessageBoxW in case_trace).
expect_alerts() {
  local name=$1 texts=() got want
  shift
  mapfile -t texts < <(alert_texts "$case_trace")
  got=$(IFS='|'; echo "${texts[*]}")
  want=$(IFS='|'; echo "$*")
  if [ "$got" = "$want" ]; then
    pass "$name: alerts '${want:-none}'"
    local text
    for text in "${texts[@]}"; do case_note "alert: $text"; done
    [ $# -gt 0 ] || case_note "no alert"
  else
    fail "$name: alerts '${want:-none}'" "got '$got'"
  fi
}

# expect_started NAME RECORD COMMAND_LINE: the recorder ran and wrote RECORD
# (waited for) with exactly COMMAND_LINE, which it saw is in started_line;
# the record is removed.
expect_started() {
  recorder_wait "$2" || true
  started_line=$(recorded "$2" command_line)
  rm -f "$2"
  if [ "$started_line" = "$3" ]; then
    pass "$1: started as $3"
  else
    fail "$1: started as $3" "got '$started_line'"
  fi
}

# taskmgr_seen NAME: waits for the stand-in's record and reads it into
# seen_command_line, seen_directory, seen_system and seen_debugger (all
# empty and a failed check when it never came). The record is removed.
taskmgr_seen() {
  seen_command_line='' seen_directory='' seen_system='' seen_debugger=''
  if ! recorder_wait "$taskmgr_record"; then
    fail "$1: Windows Task Manager ran" "no record after $recorder_seconds s"
    return 1
  fi
  seen_command_line=$(recorded "$taskmgr_record" command_line)
  seen_directory=$(recorded "$taskmgr_record" current_directory)
  seen_system=$(recorded "$taskmgr_record" system_directory)
  seen_debugger=$(recorded "$taskmgr_record" debugger_present)
  rm -f "$taskmgr_record"
}

# expect_taskmgr_command_line NAME: what taskmgr_seen read shows Windows Task
# Manager started as Windows starts it, by its quoted path alone.
expect_taskmgr_command_line() {
  if [ -n "$seen_system" ] && [ "$seen_command_line" = "\"$seen_system\\taskmgr.exe\"" ]; then
    pass "$1: Windows Task Manager ran, command line exactly $seen_command_line"
  else
    fail "$1: Windows Task Manager ran without switches" "command line '$seen_command_line'"
  fi
}

# expect_taskmgr_free NAME: Task Manager ran in the system directory, with no
# debugger attached.
expect_taskmgr_free() {
  if [ -n "$seen_system" ] && [ "$seen_directory" = "$seen_system" ]; then
    pass "$1: current directory is $seen_system"
  else
    fail "$1: current directory" "got '$seen_directory'"
  fi
  if [ "$seen_debugger" = 0 ]; then
    pass "$1: no debugger attached when Task Manager ran"
  else
    fail "$1: no debugger attached" "IsDebuggerPresent gave $seen_debugger"
  fi
}

# expect_debugger NAME WANT: the IFEO key's Debugger value is WANT ("TYPE
# HEX" or "absent").
expect_debugger() {
  local got
  got=$(setup value Debugger) || true
  if [ "$got" = "$2" ]; then
    pass "$1: Debugger afterwards ${2:0:40}"
  else
    fail "$1: Debugger afterwards ${2:0:40}" "got '${got:0:80}'"
  fi
}

# ---- Cases ----

# option_case NAME EXPECTED_CODE PROGRAM ARGUMENT...: a run that ends with
# EXPECTED_CODE and writes no log.
option_case() {
  local name=$1 expected=$2
  shift 2
  case_run "$@"
  expect_exit "$name" "$expected"
  expect_log "$name"
}

# launch_case NAME EXPECTED_CODE PROGRAM_WINDOWS TAIL: the same through the
# spawner (case_run_whole), for command lines no shell can pass and exit
# codes above one byte.
launch_case() {
  case_run_whole "$3" "$4"
  expect_exit "$1" "$2"
  expect_log "$1"
}

# route_case NAME LAUNCHER ARGUMENT...: the launcher on the Task Manager route
# with the recorder as Windows Task Manager, under Wine, where every file is
# the user's: the privileged folder is refused for its owner, logged, and
# Windows Task Manager opened by its path alone.
route_refusal="Nevik launch failed; opening Windows Task Manager: (unsafe protected directory (owner); code=536870949 (0x20000025))"
route_case() {
  local name=$1
  shift
  with_stand_in case_run "$@"
  expect_exit "$name" 0
  expect_log "$name" "$route_refusal"
  if taskmgr_seen "$name"; then expect_taskmgr_command_line "$name"; fi
}

# window_check_case NAME LAUNCHER IMAGE SID: the enable-time window check for
# an accepted name: inspected and, under Wine, refused like the route.
window_check_case() {
  case_run "$2" --probe-ui "$3" "$4"
  expect_exit "$1" 1
  expect_log "$1" "enable check failed: (unsafe protected directory (owner); code=536870949 (0x20000025))"
}

# recover_case NAME EXPECTED_CODE EXPECTED_ALERTS EXPECTED_RELAUNCHES ARGUMENT...:
# the recovery program traced (the relay trace for the alerts; the exec and
# process channels for what ShellExecuteExW was given and every process it
# started); EXPECTED_ALERTS holds the texts separated by "|". It leaves the
# privileged folder as it was and writes no log.
folder_state() { ls -la --time-style=full-iso "$privileged_unix" 2>&1; }
recover_relaunches() { grep -ac 'trace:exec:SHELL_execute mask=' "$case_trace"; }
recover_case() {
  local name=$1 expected=$2 relaunches=$4 before after
  local alerts=()
  IFS='|' read -r -a alerts <<<"$3"
  shift 4
  before=$(folder_state)
  WINEDEBUG=-all,+pid,+relay,+exec,+process case_timeout=300 case_run "$recover" "$@"
  after=$(folder_state)
  expect_exit "$name" "$expected"
  expect_alerts "$name" "${alerts[@]}"
  if [ "$(recover_relaunches)" -eq "$relaunches" ]; then
    pass "$name: $relaunches elevated relaunch(es)"
  else
    fail "$name: $relaunches elevated relaunch(es)" "got $(recover_relaunches)"
  fi
  if [ "$before" = "$after" ]; then
    pass "$name: privileged folder unchanged"
  else
    fail "$name: privileged folder unchanged" "$(diff <(echo "$before") <(echo "$after") | head -n 4)"
  fi
  expect_log "$name"
}
