#!/usr/bin/env bash
# The conformance kit run as its guide says, in a fresh Wine prefix: the kit
# unpacked into a folder whose name has spaces and parentheses,
# run-conformance.cmd started through Wine's cmd.exe, then checked: one
# JUnit XML report beside the script, named after the token's rights, that
# parses and holds exactly the test names of the build's contract program;
# the summary line; the script's CR LF line ends; and the prefix's IFEO keys
# (Task Manager's and every other), its temporary folder, the user's
# launcher log (made beforehand, with a line of its own) and the kit folder
# as they were, but for the report. The prefix is made and its server
# stopped by the Wine harness (tests/wine/wine-lib.sh).
#
#   bash tests/release/run-conformance-kit.sh BUILD_DIR    (after the
#                                    conformance-kit target of the build)
#
# Ends with "N passed, N failed" and a non-zero status on any failure.
set -u -o pipefail
# shellcheck source=tests/wine/wine-lib.sh
source "$(dirname "$0")/../wine/wine-lib.sh"

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
kit_zip=$build/nevik-taskmgr-$version-win64-conformance.zip
contract_tests=$build/tests/wine/nevik-contract-tests.exe
require_files "cmake --build $1 --target conformance-kit" "$kit_zip" "$contract_tests"

export WINEPREFIX=$build/conformance-kit-prefix
wine_headless

passed=0
failed=0
check() { # OK DESCRIPTION [WHY]
  if [[ $1 == 0 ]]; then
    echo "PASS  $2"
    passed=$((passed + 1))
  else
    echo "FAIL  $2${3:+ ($3)}"
    failed=$((failed + 1))
  fi
}
finish() {
  wine_stop
  echo "$passed passed, $failed failed"
  exit $((failed > 0 ? 1 : 0))
}

: >"$build/conformance-kit-boot.log"
wine_fresh_prefix "$build/conformance-kit-boot.log"
check $? "fresh Wine prefix" "see $build/conformance-kit-boot.log"
# The Task Scheduler runs on Windows; a fresh prefix starts it only when asked.
wine_start_task_scheduler "$build/conformance-kit-boot.log"

windows_variable() { timeout 60 wine cmd.exe /c "echo %$1%" | tr -d '\r' | head -n 1; }
ifeo='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options'
# Task Manager's key, the whole IFEO tree, the temporary folder, and the
# local application data with the launcher log.
state() {
  echo "== taskmgr.exe"
  timeout 60 wine reg query "$ifeo\\taskmgr.exe" /s 2>&1 | tr -d '\r'
  echo "== IFEO"
  timeout 60 wine reg query "$ifeo" /s 2>&1 | tr -d '\r'
  echo "== temporary folder"
  (cd "$temp_unix" && find . | sort)
  echo "== local application data"
  (cd "$local_app_data_unix" && find . | sort && cat "$log_unix")
}
# Task Manager's key present with a value of its own, as on a machine where
# something is registered: the registry contracts would skip on it, so they
# run only on the run's own key, and this value must be there afterwards.
timeout 60 wine reg add "$ifeo\\taskmgr.exe" /v NevikConformanceMarker /t REG_SZ /d before /f \
  >>"$build/conformance-kit-boot.log" 2>&1
check $? "Task Manager's IFEO key made with a marker value"
temp_unix=$(timeout 60 winepath -u "$(windows_variable TEMP)")
[[ -d $temp_unix ]]
check $? "temporary folder of the prefix found ($temp_unix)"
# A user's launcher log with a line of its own: the handshake contracts
# write and delete that file, and would also fail on the line.
wine_find_log && mkdir -p "$(dirname "$log_unix")" &&
  printf '2026-01-01T00:00:00.000Z a line of the user\x27s own log\r\n' >"$log_unix"
check $? "the user's launcher log made in $local_app_data_unix"
state >"$build/conformance-kit-before.txt"

kit_windows='C:\Conformance Kit (test)'
kit=$(timeout 60 winepath -u "$kit_windows")
mkdir -p "$kit" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$kit_zip" "$kit"
check $? "kit unpacked into $kit_windows"
(cd "$kit" && find . -type f | sort) >"$build/conformance-kit-files.txt"

# CR LF on every line, as cmd.exe reads it.
python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
lines = data.split(b"\n")
sys.exit(0 if data.endswith(b"\r\n") and all(l.endswith(b"\r") for l in lines[:-1]) else 1)' \
  "$kit/run-conformance.cmd"
check $? "run-conformance.cmd has CR LF line ends"

started=$(date +%s)
# As the guide says: a prompt in the kit's folder, the script by its name
# (Wine starts in the Windows folder of its Unix working directory).
(cd "$kit" && timeout 600 wine cmd.exe /c run-conformance.cmd) >"$build/conformance-kit-run.log" 2>&1
status=$?
tr -d '\r' <"$build/conformance-kit-run.log" >"$build/conformance-kit-run.txt"
check $status "run-conformance.cmd ends with 0 ($(($(date +%s) - started)) s)" \
  "status $status, see $build/conformance-kit-run.txt"

rights=$(timeout 60 wine "$contract_tests" --contract-elevation | tr -d '\r')
reports=$(cd "$kit" && ls -- *.xml 2>/dev/null | paste -sd ' ')
[[ ($rights == elevated || $rights == standard) && $reports == "$rights.xml" ]]
check $? "one report beside the script, named after the token ($rights)" "reports: ${reports:-none}"

last=$(tail -n 1 "$build/conformance-kit-run.txt")
[[ $last =~ ^conformance,\ $rights:\ [0-9]+\ passed,\ 0\ failed,\ [0-9]+\ skipped\ of\ [0-9]+\ contract\ tests\;\ report\ C:\\Conformance\ Kit\ \(test\)\\$rights.xml$ ]]
check $? "summary line: $last"

# The build's test names, from the contract program itself.
timeout 120 wine "$contract_tests" --gtest_list_tests 2>/dev/null | tr -d '\r' |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | sort >"$build/conformance-kit-names.txt"
python3 - "$kit/$rights.xml" "$build/conformance-kit-names.txt" "$rights" <<'PY'
import sys
import xml.etree.ElementTree as ElementTree
try:
    root = ElementTree.parse(sys.argv[1]).getroot()
except (OSError, ElementTree.ParseError) as error:
    print(f"      report does not parse: {error}")
    sys.exit(1)
cases = list(root.iter("testcase"))
reported = sorted(f"{case.get('classname')}.{case.get('name')}" for case in cases)
listed = open(sys.argv[2]).read().split()
if root.tag != "testsuites" or not listed or reported != listed:
    print(f"      root {root.tag}; {len(reported)} reported, {len(listed)} in the build")
    for name in sorted(set(reported) ^ set(listed))[:10]:
        print(f"      only in {'the report' if name in reported else 'the build'}: {name}")
    sys.exit(1)
# With Task Manager's key in place, only a key of the run's own lets the
# registry contracts run at all.
skipped = [f"{case.get('classname')}.{case.get('name')}" for case in cases
           if case.get("classname") in ("RegistryContract", "AccessCheckContract")
           and (case.find("skipped") is not None or case.get("result") == "skipped")]
if sys.argv[3] == "elevated" and skipped:
    print(f"      skipped beside Task Manager's key: {', '.join(skipped)}")
    sys.exit(1)
PY
check $? "report parses and holds the build's $(wc -l <"$build/conformance-kit-names.txt") contract test names, the registry ones run"

state >"$build/conformance-kit-after.txt"
diff "$build/conformance-kit-before.txt" "$build/conformance-kit-after.txt" >"$build/conformance-kit-state.diff"
check $? "IFEO keys, the temporary folder and the launcher log as they were" "see $build/conformance-kit-state.diff"
(cd "$kit" && find . -type f | sort) | grep -vxF "./$rights.xml" |
  diff "$build/conformance-kit-files.txt" - >/dev/null
check $? "kit folder as unpacked but for the report"

finish
