#!/usr/bin/env bash
# Makes a throwaway signing set-up in FOLDER with openssl, for tests only:
#
#   bash tools/release/make-test-certificates.sh FOLDER
#
#   ca.pem                     the test CA (what the checks trust)
#   signer.p12, signer.pass    a code-signing certificate and key from that
#                              CA, as PKCS#12 with its password in a file
#   signer.pem, signer.key     the same certificate and key as PEM
#   no-code-signing.pem/.key   a certificate from the CA without the
#                              code-signing extended key usage
#   other-ca.pem               another CA
#   other-signer.pem/.key      a code-signing certificate from the other CA
#   tsa.pem, tsa.key           a time-stamp authority (certificate from the
#                              test CA, time-stamping usage), for the local
#                              time stamps of osslsigncode
#   tsa-chain.pem              the TSA certificate followed by the test CA
#
# Keys never leave FOLDER; nothing here is ever committed. The files are
# made afresh on every call.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
umask 077

# ca NAME SUBJECT: a self-signed CA.
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}

# leaf NAME CA SUBJECT EXTENDED_KEY_USAGE: a certificate issued by CA; an
# empty usage leaves the extension out.
leaf() {
  local extensions="basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid"
  [[ -z $4 ]] || extensions+=$'\n'"extendedKeyUsage=critical,$4"
  printf '%s\n' "$extensions" >"$1.ext"
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$3" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -sha256 -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca "Nevik Test CA"
ca other-ca "Nevik Other Test CA"
leaf signer ca "Nevik Test Code Signing" codeSigning
leaf no-code-signing ca "Nevik Test Without Code Signing" serverAuth
leaf other-signer other-ca "Nevik Test Code Signing From Another CA" codeSigning
leaf tsa ca "Nevik Test Time Stamps" timeStamping
cat tsa.pem ca.pem >tsa-chain.pem

openssl rand -hex 16 >signer.pass
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
  -passout "file:signer.pass" -out signer.p12
chmod 644 ./*.pem
