#!/bin/sh
# Renders every manual page with groff's man macros and all warnings on; any output is a fault.
# Without groff the check is skipped (exit 77), except under CI (CI=true), which must have it.
set -u
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed: the manual pages were not checked"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
exit $status
