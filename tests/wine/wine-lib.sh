# The Wine harness, sourced by the Wine tests (tests/wine/run-wine-tests.sh),
# the demonstration (tools/demo.sh) and the Wine benchmarks
# (tests/bench/wine/): the prefix and its server, the launcher log, the Task
# Manager stand-in, the recorder's records, the alerts in the relay trace and
# the set-up tool. The caller sets WINEPREFIX, always a folder of its build.
# The case runners that the tests and the demonstration share are in
# wine-cases.sh.

# require_files HINT FILE...: ends the script with 2, naming the first FILE
# that is missing and HINT, the command that makes it.
require_files() {
  local hint=$1 file
  shift
  for file; do
    if [[ ! -f $file ]]; then
      echo "missing $file: $hint" >&2
      exit 2
    fi
  done
}

# wine_headless: Wine as every script here runs it: 64-bit, quiet, and
# without a display, so that a message box returns at once instead of
# waiting for a click.
wine_headless() {
  export WINEARCH=win64 WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
}

# wine_stop: ends the prefix's wineserver and everything still running in it.
wine_stop() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }

# wine_fresh_prefix LOG [keep-server]: a new prefix at WINEPREFIX, wineboot's
# output appended to LOG. With keep-server, the boot's server is let end and
# one is kept running (wineserver -p) for all that follows, so that its
# start-up is in no run; wine_stop ends it.
wine_fresh_prefix() {
  local log=$1
  wine_stop
  rm -rf "$WINEPREFIX" "$(taskmgr_saved)"
  # No Mono or Gecko: their installers would ask for a display.
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >>"$log" 2>&1 || return 1
  [ "${2:-}" = keep-server ] || return 0
  timeout 60 wineserver -w >>"$log" 2>&1 || wine_stop
  wineserver -p >>"$log" 2>&1
}

# wine_trace_calls FUNCTION...: the calls that a run with WINEDEBUG=+relay
# shows in its trace, one line each (DLL.Function).
wine_trace_calls() {
  local IFS=';'
  timeout 60 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$*" /f \
    >/dev/null 2>&1
}

# wine_find_log: where the launcher writes its log for the prefix's user:
# log_windows and log_unix, the product's folder log_root, and Local AppData
# as local_app_data (Windows) and local_app_data_unix. Fails when that folder
# is not there.
wine_find_log() {
  # The output of cmd ends in CR LF.
  local_app_data=$(timeout 60 wine cmd.exe /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r' | head -n 1)
  local_app_data_unix=$(timeout 60 winepath -u "$local_app_data" 2>/dev/null)
  log_root=$local_app_data_unix/dev.nevik.taskmanager
  log_windows="$local_app_data\\dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log"
  log_unix=$log_root/logs/diagnostics/taskmgr.log
  [ -n "$local_app_data_unix" ] && [ -d "$local_app_data_unix" ]
}

# wine_privileged_folder: the product's privileged folder, as
# privileged_windows and privileged_unix (not made here).
wine_privileged_folder() {
  privileged_windows='C:\Program Files\Nevik Privileged'
  privileged_unix="$WINEPREFIX/drive_c/Program Files/Nevik Privileged"
}

# ---- Windows Task Manager's stand-in ----

taskmgr_exe() { echo "$WINEPREFIX/drive_c/windows/system32/taskmgr.exe"; }
taskmgr_saved() { echo "$WINEPREFIX.taskmgr.exe.saved"; }

# taskmgr_stand_in PROGRAM: PROGRAM in place of the prefix's taskmgr.exe,
# Wine's own saved the first time. A copy is renamed over the file, so that
# a Task Manager still running from it keeps its image. The recorder as the
# stand-in writes its record to taskmgr_record (removed here) when run
# through with_stand_in.
taskmgr_record=
taskmgr_record_windows='C:\nevik-taskmgr-record.txt'
taskmgr_stand_in() {
  local target
  target=$(taskmgr_exe)
  taskmgr_record=$WINEPREFIX/drive_c/nevik-taskmgr-record.txt
  rm -f "$taskmgr_record"
  [ -f "$(taskmgr_saved)" ] || cp "$target" "$(taskmgr_saved)" || return 1
  cp "$1" "$target.stand-in" && mv -f "$target.stand-in" "$target"
}

# taskmgr_restore: Wine's own taskmgr.exe again, if a stand-in replaced it.
taskmgr_restore() {
  [ -f "$(taskmgr_saved)" ] || return 0
  local target
  target=$(taskmgr_exe)
  cp "$(taskmgr_saved)" "$target.stand-in" && mv -f "$target.stand-in" "$target"
}

# with_stand_in COMMAND...: COMMAND with Wine told to run the taskmgr.exe of
# system32 instead of its built-in one (it does only when told), and the
# recorder's record at taskmgr_record.
with_stand_in() {
  NEVIK_RECORDER_OUT=$taskmgr_record_windows \
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}taskmgr.exe=n" "$@"
}

# ---- The recorder ----

# recorder_wait FILE: waits up to recorder_seconds for the recorder's record
# FILE (a program that the launcher starts outlives the launcher).
recorder_seconds=30
recorder_wait() {
  local waited=0
  while [ ! -f "$1" ] && [ "$waited" -lt $((recorder_seconds * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ -f "$1" ]
}

# recorded FILE KEY: the value that the recorder wrote for KEY in FILE.
recorded() {
  [ -f "$1" ] || return 0
  sed -n "s/^$2=//p" "$1" | tr -d '\r'
}

# ---- Alerts ----

# wine_alerts TRACE: the MessageBoxW calls in Wine's relay trace TRACE: a
# count, then owner, style, caption and text of each call, NUL-separated.
# Texts that Wine cut keep its "..." marker. (perl, which every Debian has,
# starts in a fraction of the time of python.)
wine_alerts() {
  # Most runs show none: no decoder for them.
  if ! grep -aqF 'Call user32.MessageBoxW(' "$1" 2>/dev/null; then
    printf '0\0'
    return 0
  fi
  perl - "$1" <<'EOF'
use strict;
use warnings;
binmode STDOUT, ':encoding(UTF-8)';
my $string = qr/L"((?:[^"\\]|\\[nrt"\\]|\\[0-9a-fA-F]{4})*)"(\.\.\.)?/;
my $call = qr/Call user32\.MessageBoxW\(([0-9a-fA-F]+),[0-9a-fA-F]+ $string,[0-9a-fA-F]+ $string,([0-9a-fA-F]+)\)/;
my %simple = (n => "\n", r => "\r", t => "\t", '"' => '"', '\\' => '\\');
sub decode {
  my $text = shift;
  $text =~ s/\\([nrt"\\]|[0-9a-fA-F]{4})/exists $simple{$1} ? $simple{$1} : chr(hex $1)/ge;
  return $text;
}
my @found;
open my $trace, '<:raw', $ARGV[0] or die "$ARGV[0]: $!\n";
while (my $line = <$trace>) {
  next unless $line =~ $call;
  push @found, hex($1), sprintf('0x%08x', hex $6), decode($4) . ($5 // ''), decode($2) . ($3 // '');
}
print join("\0", @found / 4, @found), "\0";
EOF
}

# alert_texts TRACE: the alerts in TRACE, in the order shown, one a line: the
# text of each that the product shows as it must (no owner window, OK button
# and error icon, the caption alert_caption: the product's English title
# unless a run in another language sets it); any other box with what differs.
alert_caption="Nevik Task Manager Replacement"
alert_texts() {
  local box=() i owner style caption text
  mapfile -d '' -t box < <(wine_alerts "$1")
  for ((i = 0; i < ${box[0]:-0}; i++)); do
    owner=${box[1 + 4 * i]} style=${box[2 + 4 * i]} caption=${box[3 + 4 * i]} text=${box[4 + 4 * i]}
    if [ "$owner" = 0 ] && [ "$style" = 0x00000010 ] && [ "$caption" = "$alert_caption" ]; then
      printf '%s\n' "$text"
    else
      printf '%s [owner %s, style %s, caption "%s"]\n' "$text" "$owner" "$style" "$caption"
    fi
  done
}

# ---- Set-up ----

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

# setup ARGUMENT...: the set-up tool at setup_tool, its diagnostics in
# setup_log; it sets up what the product's other components would (the IFEO
# key byte for byte, the recovery record, scheduled tasks).
setup() { wine_setup_tool "$setup_tool" "$setup_log" "$@"; }

# utf16_hex TEXT: TEXT as UTF-16LE bytes, in hex, without a terminator.
utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }
