#!/bin/sh
# Checks the systemd units with systemd-analyze verify: their programs taken from the build (each
# /usr/bin/NAME replaced by the PATH given for it), the manual-page references not looked up. Any
# message is a fault. Skipped (exit 77) where systemd-analyze is not available.
# usage: check_units.sh NAME=PATH... -- UNIT...
set -u
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not available: the units were not checked"
  exit 77
fi
script=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  script="$script;s|/usr/bin/${1%%=*} |${1#*=} |g;s|/usr/bin/${1%%=*}\$|${1#*=}|g"
  shift
done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in "$@"; do
  sed "${script#;}" "$unit" >"$work/$(basename "$unit")"
done
cd "$work" || exit 1
# Under a container without a running systemd, verify still checks the files it is given.
messages=$(systemd-analyze verify --man=no ./* 2>&1)
if [ -n "$messages" ]; then
  echo "$messages"
  exit 1
fi
echo "checked: $(ls | tr '\n' ' ')"
