#!/usr/bin/env bash
# The pictures of the demonstration, checked by their pixels: first the
# checks' own tests, then the demonstration (it builds, runs under Wine with
# Xvfb and writes build/windows/demo-pictures/), then its pictures and the
# alert picture of docs/recovery.md.
#
#   bash tests/wine/check-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

python3 tests/wine/pictures_test.py
mkdir -p build
bash tools/demo.sh >build/demo.log 2>&1 || { tail -n 60 build/demo.log; echo "the demonstration failed; see build/demo.log" >&2; exit 1; }
python3 tests/wine/pictures.py build/windows/demo-pictures docs/recovery-alert.png
