#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer), warnings as
# errors, and runs every registered test in both builds. Tests labelled "long" are skipped;
# run them with: ctest --test-dir build -L long
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
for cfg in plain asan; do
  dir=build
  flags=(-DMG_WERROR=ON)
  if [ "$cfg" = asan ]; then dir=build-asan; flags+=(-DMG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$dir" -j "$jobs" -LE long --output-on-failure --timeout 600
done
