#!/usr/bin/env bash
# Builds the three programs it runs (nodecomp, mgsys, mgdump; no tests, so it needs cmake, a C++17
# compiler and libarchive-dev, which configuring asks for) in build-sample, then runs NODECOMP on the
# bundled sample mail directory (examples/mail): a fresh copy in build-sample/sample-run gets its own
# Mg.Sys, written by mgsys, and NODECOMP runs there with MG naming that directory. Arguments are passed
# on to NODECOMP (for example /F or /C).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sample
cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target nodecomp mgsys mgdump

run=$build/sample-run
rm -rf "$run"
cp -R examples/mail "$run"
rm -f "$run/README.txt" "$run/.gitattributes"
run_abs=$(cd "$run" && pwd)

# The settings file's directory fields hold 63 characters; a longer path is reached through a drive
# letter instead (MG_DRIVE_S names the directory that S:\ stands for).
if [ ${#run_abs} -le 63 ]; then
  nodelist_dir=$run_abs
else
  nodelist_dir='S:\'
  export MG_DRIVE_S=$run_abs
fi
"$build/tools/mgsys" create "$run/Mg.Sys" --nodelist-dir "$nodelist_dir" --address 21:2101/1 --country 1
"$build/tools/mgsys" show "$run/Mg.Sys"

echo "== nodecomp $* (in $run_abs, MG=$run_abs)"
set +e
(cd "$run" && MG="$run_abs" "../tools/nodecomp" "$@")
code=$?
set -e
echo "== exit code $code"
if [ "$code" -eq 255 ] && [ -f "$run/NodeList.Mgx" ]; then
  echo "== the node index, with the nodelist line of each entry (mgdump --lines, first 12 entries)"
  "$build/tools/mgdump" --lines "$run/NodeList.Mgx" | head -n 17
  echo "== the user index (first 8 entries)"
  "$build/tools/mgdump" "$run/UserList.Mgx" | sed -n '1,2p;5,12p'
  echo "== the dial table made from MGNODE.CTL (mgdump --lines)"
  "$build/tools/mgdump" --lines "$run/PHONE.MGX" | sed -n '1,2p;5,$p'
fi
# 255 is NODECOMP's normal end.
[ "$code" -eq 255 ] && exit 0
exit "$code"
