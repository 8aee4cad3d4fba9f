#!/usr/bin/env bash
# Builds every preset and runs every test: unit tests (plain and under
# AddressSanitizer/UndefinedBehaviorSanitizer), the Wine tests of the real
# Windows programs, the release checks of those programs and their package
# (with the tests of the checks; the package signed with a throwaway
# certificate and time-stamped locally), the conformance kit run in a fresh
# Wine prefix, the demonstration with the pixel checks of its pictures, and a
# short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${NEVIK_FUZZ_SECONDS:-20}
failed=()

# Each heading says when its step began, so a slow step shows in the log.
step() { echo; echo "==== $* (at ${SECONDS} s)"; }

step "host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs" || failed+=("unit tests")

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan -j "$jobs" || failed+=("sanitizer unit tests")

step "Windows cross build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

step "Wine tests"
bash tests/wine/run-wine-tests.sh build/windows || failed+=("wine tests")

step "the demonstration's pictures under Xvfb, checked by their pixels"
bash tests/wine/check-pictures.sh || failed+=("pictures")

step "release checks: their own tests, then the Windows build and its package"
bash tests/release/run-release-check-tests.sh || failed+=("release check tests")
# A CA, certificate and time-stamp authority made for this run only (the
# package is made in the build folder: absolute paths).
signing=$PWD/build/windows/release-signing
bash tools/release/make-test-certificates.sh "$signing"
NEVIK_JOBS=$jobs NEVIK_SIGN_CA=$signing/ca.pem NEVIK_SIGN_PKCS12=$signing/signer.p12 \
  NEVIK_SIGN_PASSWORD_FILE=$signing/signer.pass NEVIK_SIGN_TSA_CERTS=$signing/tsa-chain.pem \
  NEVIK_SIGN_TSA_KEY=$signing/tsa.key bash tools/release-checks.sh build/windows ||
  failed+=("release checks")

step "conformance kit, run in a fresh Wine prefix"
cmake --build --preset windows --target conformance-kit -j "$jobs"
bash tests/release/run-conformance-kit.sh build/windows || failed+=("conformance kit")

step "fuzzers, ${fuzz_seconds} s each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
for fuzzer in build/fuzz/tests/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/corpus/${name%_fuzz}
  if "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" \
      $( [ -d "$seeds" ] && echo "$seeds" ) >"build/fuzz/$name.log" 2>&1; then
    echo "$name: no finding ($(grep -o 'Done [0-9]* runs in [0-9]* second' "build/fuzz/$name.log" || echo "no run count"))"
  else
    tail -n 40 "build/fuzz/$name.log"
    failed+=("$name")
  fi
done

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed in ${SECONDS} s"
