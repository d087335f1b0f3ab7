#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer), warnings as
# errors, and runs every registered test in both builds; both builds run even when the first has
# failures, and the script fails at the end if either did. Tests labelled "long" are left out: run them
# with
#   ctest --test-dir build -L long
# Tests that read the shared real nodelists (../shared/data/nodelists beside the project) skip when they
# are absent and say so; under CI (CI=true) their absence is a failure. The Debian package test
# (label "package") installs the package with dpkg and runs only under CI as root.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
shared=$(cd .. 2>/dev/null && pwd)/shared/data/nodelists
if [ ! -d "$shared" ]; then
  echo "== $shared is missing: the tests that read the shared real nodelists will be skipped"
fi
exclude=long
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null 2>&1; then
  exclude='long|package'
fi

failed=()
for cfg in plain asan; do
  dir=build
  flags=(-DBUILD_TESTING=ON -DMG_WERROR=ON)
  if [ "$cfg" = asan ]; then dir=build-asan; flags+=(-DMG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
  echo "== $cfg build in $dir"
  if ! cmake -S . -B "$dir" "${flags[@]}" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
    failed+=("$cfg (build)")
    continue
  fi
  if ! ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$dir" -j "$jobs" -LE "$exclude" --output-on-failure \
      --timeout 600; then
    failed+=("$cfg (tests)")
  fi
  # Why tests were skipped: the line gtest writes after "Skipped".
  log="$dir/Testing/Temporary/LastTest.log"
  if [ -f "$log" ]; then
    awk 'prev ~ /: Skipped$/ { print "   skipped: " $0 } { prev = $0 }' "$log" | sort | uniq -c
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
echo "== all tests passed (plain and sanitized)"
