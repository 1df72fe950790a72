#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (idempotent).
set -euo pipefail
pkgs=(cmake ninja-build g++ libgtest-dev xxd gcc-mips-linux-gnu binutils-mips-linux-gnu qemu-user
      # the debugger that reads parameters beside the control program
      # (e2e/param_oracle.py, on qemu-mips)
      gdb-multiarch
      # the MIPS program fixtures: their converters, and the XCOFF reader
      # that cross-checks the plain COFF ones
      python3 binutils-multiarch
      # the fuzz targets under libFuzzer (clang and its fuzzing runtime)
      clang libclang-rt-14-dev
      # the download service's checksums (libcrypto)
      libssl-dev
      # the check that the generated message tables are current
      python3
      # the terminal's X window and its test: Xlib, a virtual X server, typing,
      # window grabs and their conversion to PNG, the fonts (7x14, and the
      # Japanese pair rk14/k14 with more JIS X 0208 sizes), xprop
      libx11-dev xvfb xdotool x11-apps netpbm xfonts-base xfonts-intl-japanese x11-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
