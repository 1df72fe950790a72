#!/usr/bin/env bash
# Starts a debugging session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
echo "The terminal (qznet) and the simulated target are not built yet;"
echo "starting the control program alone:"
exec build/bin/nkqzvr "$@"
