#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, if missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  g++-mingw-w64-x86-64-posix wine wine64
  nlohmann-json3-dev googletest libgtest-dev libbenchmark-dev libssl-dev
  python3 openssl osslsigncode
  xvfb xdotool imagemagick fonts-wine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
