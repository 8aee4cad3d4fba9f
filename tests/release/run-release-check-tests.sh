#!/usr/bin/env bash
# Tests of the release checks (tools/release/checks.py): each check against an
# input that passes and against inputs that break one property each, all made
# here at test time: tiny programs linked with the cross compiler with other
# flags or resources, patched copies of their headers, ZIP files, READMEs and
# release notes, and programs signed with a throwaway CA made by openssl.
# A case passes when exactly the expected properties fail, every FAIL line
# names the file, and the status says the same.
#
#   bash tests/release/run-release-check-tests.sh
#
# Ends with "N passed, N failed" and a non-zero status on any failure. Needs
# the mingw-w64 cross compiler, its binutils, python3, sha256sum, cmp,
# openssl and osslsigncode.
set -u -o pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

cc=x86_64-w64-mingw32-gcc-posix
windres=x86_64-w64-mingw32-windres
checks=(python3 "$root/tools/release/checks.py")
resources=$root/os-win32/resources

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nevik-release-check-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

passed=0
failed=0

# expect CASE FILE "PROPERTY|PROPERTY..." COMMAND...: an empty list means the
# command must pass.
expect() {
  local name=$1 file=$2 want=$3
  shift 3
  local out status got stray
  out=$("$@" 2>&1)
  status=$?
  got=$(sed -n 's/^FAIL \([^:]*\): .*/\1/p' <<<"$out" | sort | paste -sd '|')
  want=$(tr '|' '\n' <<<"$want" | sed '/^$/d' | sort | paste -sd '|')
  stray=$(grep '^FAIL ' <<<"$out" | grep -vF ": $file:" || true)
  if [[ $got == "$want" && -z $stray ]] &&
      { [[ -z $want && $status -eq 0 ]] || [[ -n $want && $status -eq 1 ]]; }; then
    echo "PASS  $name"
    passed=$((passed + 1))
  else
    echo "FAIL  $name: want failures [$want] got [$got], status $status${stray:+, a FAIL line not naming $file}"
    sed 's/^/      /' <<<"$out"
    failed=$((failed + 1))
  fi
}

# ---- programs ----

version=1.2.3

# rc NAME VERSION MANIFEST: the product's resource script for one program.
rc() {
  local major minor patch
  IFS=. read -r major minor patch <<<"$2"
  sed -e "s|@NEVIK_MANIFEST@|$3|" -e "s|@NEVIK_PROGRAM@|$1|g" \
      -e "s|@NEVIK_DESCRIPTION@|release check test program|" \
      -e "s|@PROJECT_VERSION_MAJOR@|$major|g" -e "s|@PROJECT_VERSION_MINOR@|$minor|g" \
      -e "s|@PROJECT_VERSION_PATCH@|$patch|g" -e "s|@PROJECT_VERSION@|$2|g" \
      "$resources/program.rc.in"
}

good_link=(-mwindows -municode -static -s
  -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--no-insert-timestamp)

# program NAME RC_FILE OBJECT [LINK OPTIONS...]: links NAME.exe.
program() {
  local name=$1 script=$2 object=$3
  shift 3
  "$windres" -O coff -i "$script" -o "$name.res.o" &&
    "$cc" "$object" "$name.res.o" "$@" -o "$name.exe" ||
    { echo "FAIL  cannot build the test program $name"; failed=$((failed + 1)); }
}

# program_with NAME [LINK OPTIONS...]: the product's resources for NAME.
program_with() {
  local name=$1
  shift
  rc "$name" "$version" "$resources/program.manifest" >"$name.rc"
  program "$name" "$name.rc" tiny.o "$@"
}

"$cc" -c -O2 "$root/tests/release/tiny_program.c" -o tiny.o
"$cc" -c -O2 -DCALL_MESSAGE_BOX "$root/tests/release/tiny_program.c" -o tiny-user32.o

program_with good "${good_link[@]}"
program_with stamped "${good_link[@]/--no-insert-timestamp/--insert-timestamp}"
program_with no-nx "${good_link[@]}" -Wl,--disable-nxcompat
program_with no-aslr "${good_link[@]}" -Wl,--disable-dynamicbase
program_with no-high-entropy "${good_link[@]}" -Wl,--disable-high-entropy-va
program_with console "${good_link[@]/-mwindows/-mconsole}"
rc imports-user32 "$version" "$resources/program.manifest" >imports-user32.rc
program imports-user32 imports-user32.rc tiny-user32.o "${good_link[@]}" -luser32

sed 's/level="asInvoker"/level="requireAdministrator"/' "$resources/program.manifest" >admin.manifest
rc requires-admin "$version" "$PWD/admin.manifest" >requires-admin.rc
program requires-admin requires-admin.rc tiny.o "${good_link[@]}"
sed 's/uiAccess="false"/uiAccess="true"/' "$resources/program.manifest" >ui-access.manifest
rc ui-access "$version" "$PWD/ui-access.manifest" >ui-access.rc
program ui-access ui-access.rc tiny.o "${good_link[@]}"

rc no-manifest "$version" "$resources/program.manifest" | grep -v RT_MANIFEST >no-manifest.rc
program no-manifest no-manifest.rc tiny.o "${good_link[@]}"
rc no-version "$version" "$resources/program.manifest" | sed '/^VS_VERSION_INFO/,$d' >no-version.rc
program no-version no-version.rc tiny.o "${good_link[@]}"
rc other-version 1.2.4 "$resources/program.manifest" >other-version.rc
program other-version other-version.rc tiny.o "${good_link[@]}"
rc strings-only "$version" "$resources/program.manifest" |
  sed 's/"FileVersion", "1.2.3.0"/"FileVersion", "1.2.4.0"/' >strings-only.rc
program strings-only strings-only.rc tiny.o "${good_link[@]}"
rc fixed-only "$version" "$resources/program.manifest" |
  sed 's/^PRODUCTVERSION 1,2,3,0/PRODUCTVERSION 1,2,4,0/' >fixed-only.rc
program fixed-only fixed-only.rc tiny.o "${good_link[@]}"

# Another program's version resource: its OriginalFilename is not this file.
cp good.exe renamed.exe

# Good programs with a header field patched: the COFF machine made i386, the
# time stamp set by hand.
patch_header() { # COPY FIELD_OFFSET_FROM_PE_SIGNATURE FORMAT VALUE
  python3 - "$@" <<'PY'
import struct, sys
path, at, form, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4], 0)
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
struct.pack_into(form, data, pe + at, value)
open(path, "wb").write(data)
PY
}
program_with i386 "${good_link[@]}" && patch_header i386.exe 4 '<H' 0x14c
program_with stamp-patched "${good_link[@]}" && patch_header stamp-patched.exe 8 '<I' 1
# GNU ld fills no delay-load directory, so one is set by hand (PE32+: data
# directory 13 lies 240 bytes past the signature).
program_with delay-import "${good_link[@]}" && patch_header delay-import.exe 240 '<Q' 0x4000003000
printf 'not a program\n' >text.exe

for c in \
    "good||" \
    "stamped|time stamp 0" \
    "stamp-patched|time stamp 0" \
    "no-nx|NX_COMPAT" \
    "no-aslr|DYNAMIC_BASE|HIGH_ENTROPY_VA" \
    "no-high-entropy|HIGH_ENTROPY_VA" \
    "console|GUI subsystem" \
    "imports-user32|system DLL imports" \
    "delay-import|system DLL imports" \
    "requires-admin|manifest asInvoker" \
    "ui-access|manifest asInvoker" \
    "no-manifest|manifest" \
    "no-version|version resource" \
    "other-version|version resource fixed info|version resource strings" \
    "strings-only|version resource strings" \
    "fixed-only|version resource fixed info" \
    "renamed|version resource strings" \
    "i386|x64" \
    "text|x64"; do
  name=${c%%|*}
  expect "program: $name" "$name.exe" "${c#*|}" "${checks[@]}" program "$name.exe" "$version"
done
# The version the check is given is what it compares with.
expect "program: good, checked for another version" good.exe \
  "version resource fixed info|version resource strings" "${checks[@]}" program good.exe 1.2.4

# ---- two builds ----

cp good.exe same.exe
cp good.exe one-byte.exe
python3 -c 'import sys; p = sys.argv[1]; d = bytearray(open(p, "rb").read()); d[-1] ^= 1; open(p, "wb").write(d)' one-byte.exe
cp good.exe longer.exe && printf '\0' >>longer.exe
expect "same: identical copies" same.exe "" "${checks[@]}" same good.exe same.exe
expect "same: one byte differs" one-byte.exe "byte-identical" "${checks[@]}" same good.exe one-byte.exe
expect "same: one byte longer" longer.exe "byte-identical" "${checks[@]}" same good.exe longer.exe

# ---- signatures ----

bash "$root/tools/release/make-test-certificates.sh" "$scratch/pki" >/dev/null
pki=$scratch/pki
stamp=(-TSA-certs "$pki/tsa-chain.pem" -TSA-key "$pki/tsa.key")
# signed NAME INPUT OSSLSIGNCODE OPTIONS...: NAME.exe, INPUT signed.
signed() {
  local name=$1 input=$2
  shift 2
  osslsigncode sign "$@" -in "$input" -out "$name.exe" >/dev/null ||
    { echo "FAIL  cannot sign the test program $name"; failed=$((failed + 1)); }
}
signer=(-pkcs12 "$pki/signer.p12" -readpass "$pki/signer.pass")
signed signed good.exe "${signer[@]}" -h sha256 "${stamp[@]}"
signed signed-unstamped good.exe "${signer[@]}" -h sha256
signed signed-sha1 good.exe "${signer[@]}" -h sha1 "${stamp[@]}"
signed signed-other-ca good.exe -certs "$pki/other-signer.pem" -key "$pki/other-signer.key" \
  -h sha256 "${stamp[@]}"
signed signed-no-code-signing good.exe -certs "$pki/no-code-signing.pem" \
  -key "$pki/no-code-signing.key" -h sha256 "${stamp[@]}"
# One byte of the DOS stub's text changed after signing: a byte that no
# other check reads.
cp signed.exe signed-changed.exe
python3 - signed-changed.exe <<'PY2'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.index(b"This program cannot")
data[at] ^= 0x20
open(path, "wb").write(data)
PY2

for c in \
    "signed||" \
    "signed-unstamped|time stamp" \
    "signed-changed|signature valid" \
    "signed-sha1|signature digest SHA-256" \
    "signed-other-ca|signature valid" \
    "signed-no-code-signing|signer code-signing usage" \
    "good|signature valid|signature digest SHA-256|signer code-signing usage"; do
  name=${c%%|*}
  expect "signature: $name" "$name.exe" "${c#*|}" \
    "${checks[@]}" signature "$name.exe" "$pki/ca.pem" "$pki/ca.pem"
done
# No authority named: the time stamp is not asked for.
expect "signature: signed-unstamped, no time stamp asked for" signed-unstamped.exe "" \
  "${checks[@]}" signature signed-unstamped.exe "$pki/ca.pem"
# Trusting the other CA instead, the test CA's signer is refused.
expect "signature: signed, checked against the other CA" signed.exe "signature valid" \
  "${checks[@]}" signature signed.exe "$pki/other-ca.pem" "$pki/ca.pem"
# Signing leaves the headers, manifest and version resource as they were
# (under the program's own name, which its version resource holds).
mkdir signed-as-built && cp signed.exe signed-as-built/good.exe
expect "program: good, signed" signed-as-built/good.exe "" \
  "${checks[@]}" program signed-as-built/good.exe "$version"

# The PE checksum cleared by hand: osslsigncode writes it when it removes
# the signature, the one field it may change.
cp good.exe zero-checksum.exe && patch_header zero-checksum.exe 88 '<I' 0
# The subsystem, the field just past the checksum, is no field it may change.
cp good.exe past-checksum.exe && patch_header past-checksum.exe 92 '<H' 3
for c in \
    "signed|good||" \
    "signed-unstamped|good||" \
    "signed|zero-checksum||" \
    "signed|past-checksum|signature removal gives the unsigned bytes" \
    "signed|one-byte|signature removal gives the unsigned bytes" \
    "signed|longer|signature removal gives the unsigned bytes" \
    "good|good|signature removal gives the unsigned bytes"; do
  IFS='|' read -r name unsigned want <<<"$c"
  expect "unsigned: $name against $unsigned" "$name.exe" "$want" \
    "${checks[@]}" unsigned "$name.exe" "$unsigned.exe"
done

# ---- the package ----

mkdir content
printf 'launcher bytes\n' >content/nevik-taskmgr-launcher.exe
printf 'recover bytes\n' >content/nevik-taskmgr-recover.exe
printf '# Recovery\n' >content/recovery.md
printf 'picture bytes\n' >content/recovery-alert.png
printf '# Changes\n' >content/CHANGELOG.md
(cd content && sha256sum nevik-taskmgr-launcher.exe nevik-taskmgr-recover.exe recovery.md \
  recovery-alert.png CHANGELOG.md >SHA256SUMS)
good_sums=$(cat content/SHA256SUMS)

# zip_of ZIP ENTRY=SOURCE...: a ZIP whose entries are named as given.
zip_of() {
  python3 - "$@" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for pair in sys.argv[2:]:
        name, source = pair.split("=", 1)
        archive.write(source, name)
PY
}
entries=(nevik-taskmgr-launcher.exe=content/nevik-taskmgr-launcher.exe
  nevik-taskmgr-recover.exe=content/nevik-taskmgr-recover.exe
  recovery.md=content/recovery.md recovery-alert.png=content/recovery-alert.png
  CHANGELOG.md=content/CHANGELOG.md)

mkdir -p good wrong-name changed-sum signed-unsigned-sums changed-file missing-file unlisted extra nested malformed twice
zip_of good/nevik-taskmgr-$version-win64.zip "${entries[@]}" SHA256SUMS=content/SHA256SUMS
cp good/nevik-taskmgr-$version-win64.zip wrong-name/nevik-taskmgr-1.2.2-win64.zip

# The first digit of the second digest changed, the file left as it is.
awk 'NR == 2 { $0 = (substr($0, 1, 1) == "0" ? "1" : "0") substr($0, 2) } 1' \
  <<<"$good_sums" >changed.sums
zip_of changed-sum/nevik-taskmgr-$version-win64.zip "${entries[@]}" SHA256SUMS=changed.sums

printf 'recover bytes, changed\n' >changed-recover.exe
zip_of changed-file/nevik-taskmgr-$version-win64.zip "${entries[0]}" \
  nevik-taskmgr-recover.exe=changed-recover.exe "${entries[@]:2}" SHA256SUMS=content/SHA256SUMS

grep -v ' recovery.md$' <<<"$good_sums" >without-document.sums
zip_of missing-file/nevik-taskmgr-$version-win64.zip "${entries[0]}" "${entries[1]}" \
  "${entries[3]}" "${entries[4]}" SHA256SUMS=without-document.sums

grep -v ' nevik-taskmgr-recover.exe$' <<<"$good_sums" >without-recover.sums
zip_of unlisted/nevik-taskmgr-$version-win64.zip "${entries[@]}" SHA256SUMS=without-recover.sums

printf 'notes\n' >notes.txt
{ echo "$good_sums"; sha256sum notes.txt; } >with-notes.sums
zip_of extra/nevik-taskmgr-$version-win64.zip "${entries[@]}" notes.txt=notes.txt \
  SHA256SUMS=with-notes.sums

top=nevik-taskmgr-$version-win64
zip_of nested/nevik-taskmgr-$version-win64.zip "${entries[@]/#/$top/}" "$top/SHA256SUMS=content/SHA256SUMS"

{ echo "$good_sums"; echo "not a checksum line"; } >malformed.sums
zip_of malformed/nevik-taskmgr-$version-win64.zip "${entries[@]}" SHA256SUMS=malformed.sums

# The same name twice (zipfile warns and writes it).
zip_of twice/nevik-taskmgr-$version-win64.zip "${entries[@]}" "${entries[0]}" \
  SHA256SUMS=content/SHA256SUMS 2>/dev/null

# Signed programs, the checksums of the same programs unsigned.
(cp good.exe nevik-taskmgr-launcher.exe && cp good.exe nevik-taskmgr-recover.exe &&
  cp content/recovery.md content/recovery-alert.png content/CHANGELOG.md . &&
  sha256sum nevik-taskmgr-launcher.exe nevik-taskmgr-recover.exe recovery.md recovery-alert.png \
    CHANGELOG.md) \
  >unsigned.sums
zip_of signed-unsigned-sums/nevik-taskmgr-$version-win64.zip \
  nevik-taskmgr-launcher.exe=signed.exe nevik-taskmgr-recover.exe=signed.exe \
  "${entries[@]:2}" SHA256SUMS=unsigned.sums

mkdir not-zip && printf 'not a zip\n' >not-zip/nevik-taskmgr-$version-win64.zip

for c in \
    "good||" \
    "wrong-name|package name" \
    "changed-sum|SHA256SUMS verifies" \
    "changed-file|SHA256SUMS verifies" \
    "missing-file|package entries" \
    "unlisted|SHA256SUMS covers the package" \
    "extra|package entries" \
    "twice|package entries" \
    "nested|package entries|SHA256SUMS verifies" \
    "malformed|SHA256SUMS verifies" \
    "signed-unsigned-sums|SHA256SUMS verifies" \
    "not-zip|package entries"; do
  name=${c%%|*}
  zip=$(ls "$name"/*.zip)
  expect "package: $name" "$zip" "${c#*|}" "${checks[@]}" package "$zip" "$version"
done

# ---- the README and the release notes ----

# text_cases CHECK WRITE ROW...: each row "name;failures;line|line...", the
# lines written by `WRITE FILE LINE...` into the file that CHECK reads.
text_cases() {
  local check=$1 write=$2 c name want rest file lines
  shift 2
  for c in "$@"; do
    IFS=";" read -r name want rest <<<"$c"
    IFS='|' read -r -a lines <<<"$rest"
    file="$scratch/$check-${name// /-}.md"
    "$write" "$file" "${lines[@]}"
    expect "$check: $name" "$file" "$want" "${checks[@]}" "$check" "$file" "$version"
  done
}

readme() {
  local file=$1
  shift
  printf '# Product\n\n%s\n\nSome text.\n' "$@" >"$file"
}
text_cases readme readme \
  "good;;Version 1.2.3|    cmake ... # build/windows/nevik-taskmgr-1.2.3-win64.zip|names nevik-taskmgr-<version>-win64.zip" \
  "another package version;README version;Version 1.2.3|nevik-taskmgr-1.2.3-win64.zip|nevik-taskmgr-1.2.2-win64.zip" \
  "another version line;README version;Version 1.2.2|nevik-taskmgr-1.2.3-win64.zip" \
  "two version lines;README version;Version 1.2.3|Version 1.2.3|nevik-taskmgr-1.2.3-win64.zip" \
  "no version line;README version;nevik-taskmgr-1.2.3-win64.zip" \
  "no package name;README version;Version 1.2.3"

notes() {
  local file=$1
  shift
  printf '%s\n' "$@" >"$file"
}
text_cases changelog notes \
  "good;;# Changes|## 1.2.3|- signed|## 1.2.0|- first|## [0.9] - 2026-01-02|- beta" \
  "another version on top;CHANGELOG version;## 1.2.4|- next|## 1.2.3|- signed" \
  "older above newer;CHANGELOG sections;## 1.2.3|- signed|## 1.1.0|- one|## 1.2.0|- two" \
  "the same version twice;CHANGELOG sections;## 1.2.3|- signed|## 1.2.3|- again" \
  "a section without changes;CHANGELOG sections;## 1.2.3|- signed|## 1.2.0|nothing listed" \
  "a heading that is no version;CHANGELOG sections;## 1.2.3|- signed|## Unreleased|- more" \
  "no sections;CHANGELOG version|CHANGELOG sections;# Changes|- loose"

# ---- the SHA256SUMS the package build writes ----

mkdir sums
cp content/nevik-taskmgr-launcher.exe content/recovery.md sums/
if cmake -DNEVIK_SUMS_FOLDER="$PWD/sums" \
    -DNEVIK_SUMS_FILES="nevik-taskmgr-launcher.exe;recovery.md" \
    -P "$root/cmake/write-sha256sums.cmake" >/dev/null &&
    (cd sums && sha256sum --check --strict --quiet SHA256SUMS) &&
    [[ $(cut -d' ' -f3 sums/SHA256SUMS | paste -sd ' ') == "nevik-taskmgr-launcher.exe recovery.md" ]]; then
  echo "PASS  SHA256SUMS written by the package build verifies with sha256sum -c"
  passed=$((passed + 1))
else
  echo "FAIL  SHA256SUMS written by the package build does not verify with sha256sum -c"
  failed=$((failed + 1))
fi
if cmake -DNEVIK_SUMS_FOLDER="$PWD/sums" -DNEVIK_SUMS_FILES="absent.exe" \
    -P "$root/cmake/write-sha256sums.cmake" >sums.log 2>&1; then
  echo "FAIL  SHA256SUMS over a missing file was written"
  failed=$((failed + 1))
elif grep -q 'SHA256SUMS: absent.exe is not in' sums.log; then
  echo "PASS  SHA256SUMS over a missing file fails, naming it"
  passed=$((passed + 1))
else
  echo "FAIL  SHA256SUMS over a missing file fails without naming it"
  sed 's/^/      /' sums.log
  failed=$((failed + 1))
fi

# ---- the signing step of the package build ----

# sign_step CASE WANT_LINE [VARIABLE=VALUE...]: cmake/sign-programs.cmake on
# a fresh copy of good.exe, with the environment given (nothing else of
# NEVIK_SIGN_* set); its output must hold WANT_LINE. Leaves the copy in
# sign-step/good.exe.
sign_step() {
  local name=$1 want=$2
  shift 2
  rm -rf sign-step && mkdir sign-step && cp good.exe sign-step/
  env $(env | sed -n 's/^\(NEVIK_SIGN_[A-Z0-9_]*\)=.*/-u \1/p') "$@" \
    cmake -DNEVIK_SIGN_FOLDER="$PWD/sign-step" -DNEVIK_SIGN_FILES=good.exe \
    -DNEVIK_SIGN_DESCRIPTION=test -DNEVIK_SIGN_CACHED_CERT="${cached_cert:-}" \
    -DNEVIK_SIGN_CACHED_KEY="${cached_key:-}" \
    -P "$root/cmake/sign-programs.cmake" >sign-step.log 2>&1
  sign_status=$?
  if grep -qF "$want" sign-step.log; then return 0; fi
  echo "FAIL  signing step, $name: no line '$want'"
  sed 's/^/      /' sign-step.log
  failed=$((failed + 1))
  return 1
}
if sign_step "no certificate" "package unsigned: no signing certificate given"; then
  expect "signing step: no certificate leaves the program as built" sign-step/good.exe "" \
    "${checks[@]}" same good.exe sign-step/good.exe
fi
if sign_step "PKCS#12, local time stamp" "package signed (SHA-256, time-stamped): good.exe" \
    NEVIK_SIGN_PKCS12="$pki/signer.p12" NEVIK_SIGN_PASSWORD_FILE="$pki/signer.pass" \
    NEVIK_SIGN_TSA_CERTS="$pki/tsa-chain.pem" NEVIK_SIGN_TSA_KEY="$pki/tsa.key"; then
  expect "signing step: PKCS#12 from the environment, time-stamped" sign-step/good.exe "" \
    "${checks[@]}" signature sign-step/good.exe "$pki/ca.pem" "$pki/ca.pem"
fi
# The cache's certificate and key, nothing in the environment.
if cached_cert=$pki/signer.pem cached_key=$pki/signer.key \
    sign_step "certificate and key" "package signed (SHA-256, no time stamp): good.exe"; then
  expect "signing step: certificate and key from the cache" sign-step/good.exe "" \
    "${checks[@]}" signature sign-step/good.exe "$pki/ca.pem"
fi
# refused CASE WANT_LINE VARIABLE=VALUE...: the step stops the package with
# WANT_LINE and leaves the program as it was.
refused() {
  local name=$1
  sign_step "$@" || return
  ((sign_status != 0)) || { echo "FAIL  signing step, $name: ended well"; failed=$((failed + 1)); }
  expect "signing step: $name stops the package" sign-step/good.exe "" \
    "${checks[@]}" same good.exe sign-step/good.exe
}
refused "a relative path" "signing: NEVIK_SIGN_PKCS12 must be an absolute path, not pki/signer.p12" \
  NEVIK_SIGN_PKCS12=pki/signer.p12 NEVIK_SIGN_PASSWORD_FILE="$pki/signer.pass"
# Every other path the step reads, given relative beside absolute ones (a
# short name, so that CMake prints the refusal on one line).
for relative in PASSWORD_FILE=s.pass CERT=s.pem KEY=s.key TSA_CERTS=t.pem TSA_KEY=t.key; do
  refused "a relative ${relative%%=*}" \
    "signing: NEVIK_SIGN_${relative%%=*} must be an absolute path, not ${relative#*=}" \
    NEVIK_SIGN_PKCS12="$pki/signer.p12" NEVIK_SIGN_PASSWORD_FILE="$pki/signer.pass" \
    "NEVIK_SIGN_$relative"
done
refused "a PKCS#12 without its password" \
  "signing: NEVIK_SIGN_PKCS12 is given without NEVIK_SIGN_PASSWORD_FILE" \
  NEVIK_SIGN_PKCS12="$pki/signer.p12"

echo "$passed passed, $failed failed"
exit $((failed > 0 ? 1 : 0))
