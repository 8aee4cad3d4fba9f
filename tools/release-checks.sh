#!/usr/bin/env bash
# Release checks of a Windows build (the windows preset, already built):
#
#   bash tools/release-checks.sh [BUILD_DIR]      default build/windows
#
# 1. The README names the project version; CHANGELOG.md has it on top.
# 2. Each program in BUILD_DIR/bin is x64, GUI subsystem, DYNAMIC_BASE,
#    HIGH_ENTROPY_VA and NX_COMPAT, has link time stamp 0, imports only the
#    allowed system DLLs, and carries its manifest (asInvoker) and its version
#    resource with the project version.
# 3. The package target makes nevik-taskmgr-<version>-win64.zip with exactly
#    the two programs, docs/recovery.md with its picture of the alert,
#    CHANGELOG.md and SHA256SUMS;
#    `sha256sum -c` passes inside it, and its documents are the current
#    ones. Unsigned (no certificate given), its programs are the built ones.
#    Signed (NEVIK_SIGN_* given, see cmake/sign-programs.cmake), each
#    program's signature is valid against NEVIK_SIGN_CA (default: the
#    system's CA bundle), SHA-256, by a code-signing certificate, time-stamped
#    validly against NEVIK_SIGN_TSA_CA (default NEVIK_SIGN_CA) when the
#    package was time-stamped; the signed program passes the checks of 2,
#    and without its signature it is the built program. With NEVIK_SIGN_CA
#    given, an unsigned package fails.
# 4. The windows preset configured afresh in a second folder and built again
#    (the two programs only) gives byte-identical programs.
#
# One line per check ("PASS|FAIL <property>: <file>[: why]"), then
# "release checks: N failed"; the status is non-zero on any failure. The
# version is the project version (CMakeLists.txt) as the build's cache holds
# it. NEVIK_JOBS sets the build's parallel jobs (default: nproc).
set -u -o pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
build=${build%/}
jobs=${NEVIK_JOBS:-$(nproc)}
programs=(nevik-taskmgr-launcher nevik-taskmgr-recover)
checks=(python3 tools/release/checks.py)

if [[ ! -f $build/CMakeCache.txt ]]; then
  echo "no build in $build: cmake --preset windows && cmake --build --preset windows" >&2
  exit 2
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [[ -z $version ]]; then
  echo "$build/CMakeCache.txt holds no CMAKE_PROJECT_VERSION" >&2
  exit 2
fi
echo "release checks of $build, version $version"

failed=0
# Runs one check command and counts its FAIL lines (one at least when it
# fails without saying why).
run() {
  local out status count
  out=$("$@" 2>&1)
  status=$?
  echo "$out"
  count=$(grep -c '^FAIL' <<<"$out")
  if ((status != 0 && count == 0)); then count=1; fi
  failed=$((failed + count))
}
fail() {
  echo "FAIL $1: $2: $3"
  failed=$((failed + 1))
}

run "${checks[@]}" readme README.md "$version"
run "${checks[@]}" changelog CHANGELOG.md "$version"

for program in "${programs[@]}"; do
  run "${checks[@]}" program "$build/bin/$program.exe" "$version"
done

zip=$build/nevik-taskmgr-$version-win64.zip
rm -f "$zip"
if cmake --build "$build" --target package -j "$jobs" >"$build/release-package.log" 2>&1; then
  run "${checks[@]}" package "$zip" "$version"
  unpacked=$build/release-unpacked
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  if python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
      "$zip" "$unpacked"; then
    ca=${NEVIK_SIGN_CA:-/etc/ssl/certs/ca-certificates.crt}
    tsa_ca=()
    if grep -q '^package signed (SHA-256, time-stamped)' "$build/release-package.log"; then
      tsa_ca=("${NEVIK_SIGN_TSA_CA:-$ca}")
    fi
    for program in "${programs[@]}"; do
      shipped=$unpacked/$program.exe
      if grep -q '^package signed' "$build/release-package.log"; then
        run "${checks[@]}" signature "$shipped" "$ca" "${tsa_ca[@]}"
        run "${checks[@]}" program "$shipped" "$version"
        run "${checks[@]}" unsigned "$shipped" "$build/bin/$program.exe"
      else
        run "${checks[@]}" same "$build/bin/$program.exe" "$shipped"
      fi
    done
    run "${checks[@]}" same docs/recovery.md "$unpacked/recovery.md"
    run "${checks[@]}" same docs/recovery-alert.png "$unpacked/recovery-alert.png"
    run "${checks[@]}" same CHANGELOG.md "$unpacked/CHANGELOG.md"
    if [[ -n ${NEVIK_SIGN_CA:-} ]] && ! grep -q '^package signed' "$build/release-package.log"; then
      fail "package signed" "$zip" "NEVIK_SIGN_CA is given but the package build did not sign"
    elif ! grep -q '^package \(un\)\?signed' "$build/release-package.log"; then
      fail "package says whether it is signed" "$zip" "no 'package signed' or 'package unsigned' line"
    fi
  else
    fail "package entries" "$zip" "cannot be unpacked"
  fi
else
  message=$(sed -n '/Error/,/^$/p' "$build/release-package.log" | head -n 12)
  echo "${message:-$(tail -n 20 "$build/release-package.log")}"
  fail "package" "$zip" "cmake --build $build --target package failed (see $build/release-package.log)"
fi

# Configured from scratch each time: a second folder left from an earlier
# run could hide a difference.
second=$build-second
rm -rf "$second"
if cmake --preset windows -B "$second" >"$build/release-second-build.log" 2>&1 &&
    cmake --build "$second" --target "${programs[@]}" -j "$jobs" \
      >>"$build/release-second-build.log" 2>&1; then
  for program in "${programs[@]}"; do
    run "${checks[@]}" same "$build/bin/$program.exe" "$second/bin/$program.exe"
  done
else
  tail -n 20 "$build/release-second-build.log"
  fail "byte-identical" "$second" "the second build failed (see $build/release-second-build.log)"
fi

echo "release checks: $failed failed"
exit $((failed > 0 ? 1 : 0))
