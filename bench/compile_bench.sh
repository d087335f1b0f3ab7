#!/usr/bin/env bash
# Whole-run benchmark of the compiler: wall time and peak memory of `nodecomp /F` beside its floor
# (bench/compile_floor.cpp: read the text once, make the same key records, sort them in memory, write two
# files of the indexes' sizes) and beside `LC_ALL=C sort` of the same nodelist text. The three commands
# run in turn, RUNS times; the table gives the median time of each, the medians of the run-by-run ratios
# nodecomp/floor and nodecomp/sort, and nodecomp's median peak resident memory. After each forced run the
# soundness check a plain run makes before it takes the set as current is timed alone (bench/set_check:
# one check of every member in a fresh process, reading the files included) and a plain run
# (`nodecomp C`, the set current) as a whole process; the last columns give their medians and the
# median run-by-run ratio of the check to the forced compilation.
# Usage: bench/compile_bench.sh [RUNS]   (Release build in build-release; scratch files in build-release/bench-runs;
#        JOBS=N sets the build's parallel jobs)
# A single source can hold at most 16,777,215 bytes (the reference's byte position has 24 bits), so the
# larger sets are split over the numbered nodelist and the private nodelist MGNET.PVT.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
root=$PWD
b=$root/build-release
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMG_BENCH=ON >/dev/null
cmake --build "$b" -j "${JOBS:-$(nproc)}" --target nodecomp mgsys mgnlgen compile_floor set_check >/dev/null
work=$b/bench-runs
rm -rf "$work" && mkdir -p "$work"
real=$root/../shared/data/nodelists/fidonet/nodelist.362

# make_set NAME ITEM...: each ITEM is FILE=ENTRIES[:SEED] or FILE=@PATH (a copy of an existing list)
make_set() {
  local name=$1; shift
  local d=$work/$name
  mkdir -p "$d/floor"
  cp "$b/tools/nodecomp" "$d/nodecomp"
  "$b/tools/mgsys" create "$d/Mg.Sys" --nodelist-dir "$d" --address 2:270/17.0 >/dev/null
  printf '; nothing to control\r\n' >"$d/MGNODE.CTL"
  for item in "$@"; do
    local file=${item%%=*} what=${item#*=}
    if [[ $what == @* ]]; then
      cp "${what#@}" "$d/$file" && chmod u+w "$d/$file"
    else
      "$b/tools/mgnlgen" --points --seed "${what#*:}" "${what%%:*}" "$d/$file"
    fi
  done
  cat "$d"/NODELIST.* "$d"/MGNET.PVT 2>/dev/null > "$d/all.txt" || true
}

# timed and median.
source "$root/bench/timing.sh"

make_set real "NODELIST.362=@$real"
make_set gen35k "NODELIST.035=35000:1"
make_set gen250k "NODELIST.250=125000:2" "MGNET.PVT=125000:3"
make_set gen400k "NODELIST.400=200000:4" "MGNET.PVT=200000:5"

printf '| %-8s | %9s | %10s | %8s | %7s | %9s | %9s | %11s | %8s | %8s | %9s | %7s |\n' \
  set entries "nodecomp s" "floor s" "sort s" "× floor" "× sort" "nodecomp MB" "sort MB" "check s" "× forced" \
  "plain s"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------- ----------- ------------ ---------- --------- ----------- \
  ----------- ------------- ---------- ---------- ----------- ---------
for set in real gen35k gen250k gen400k; do
  d=$work/$set
  entries=$(grep -c -v -e '^;' -e '^$' -e $'^\x1a' "$d/all.txt" || true)
  sources=("$d"/NODELIST.*)
  [[ -f $d/MGNET.PVT ]] && sources+=("$d/MGNET.PVT")
  # One run first: the floor writes files of the sizes of the indexes this run makes.
  (cd "$d" && MG=$d ./nodecomp /F >/dev/null 2>&1 </dev/null) || true
  floor=("$b/bench/compile_floor" "$(stat -c %s "$d/NodeList.Mgx")" "$(stat -c %s "$d/UserList.Mgx")" "$d/floor"
         "${sources[@]}")
  : >"$work/n.txt"; : >"$work/f.txt"; : >"$work/s.txt"; : >"$work/nk.txt"; : >"$work/sk.txt"
  : >"$work/rf.txt"; : >"$work/rs.txt"; : >"$work/c.txt"; : >"$work/rc.txt"; : >"$work/p.txt"
  for ((i = 0; i < runs; i++)); do
    n=$(cd "$d" && MG=$d timed "$work/kb.txt" ./nodecomp /F); tail -n 1 "$work/kb.txt" >>"$work/nk.txt"
    c=$("$b/bench/set_check" "$d")
    echo "$c" >>"$work/c.txt"
    awk -v n="$n" -v c="$c" 'BEGIN { print c / n }' >>"$work/rc.txt"
    p=$(cd "$d" && MG=$d timed "$work/kb.txt" ./nodecomp C)
    echo "$p" >>"$work/p.txt"
    f=$(timed "$work/kb.txt" "${floor[@]}")
    # The floor leaves its files to the system's write-back: they reach the disk now, untimed, rather
    # than inside the next command's commit.
    sync
    s=$(LC_ALL=C timed "$work/kb.txt" sort "$d/all.txt"); tail -n 1 "$work/kb.txt" >>"$work/sk.txt"
    echo "$n" >>"$work/n.txt"; echo "$f" >>"$work/f.txt"; echo "$s" >>"$work/s.txt"
    awk -v n="$n" -v f="$f" -v s="$s" 'BEGIN { print n / f > "/dev/stderr"; print n / s }' \
      2>>"$work/rf.txt" >>"$work/rs.txt"
  done
  printf '| %-8s | %9d | %10.3f | %8.3f | %7.3f | %9.2f | %9.2f | %11.1f | %8.1f | %8.4f | %9.3f | %7.4f |\n' "$set" \
    "$entries" "$(median <"$work/n.txt")" "$(median <"$work/f.txt")" "$(median <"$work/s.txt")" \
    "$(median <"$work/rf.txt")" "$(median <"$work/rs.txt")" \
    "$(median <"$work/nk.txt" | awk '{ print $1 / 1024 }')" "$(median <"$work/sk.txt" | awk '{ print $1 / 1024 }')" \
    "$(median <"$work/c.txt")" "$(median <"$work/rc.txt")" "$(median <"$work/p.txt")"
done
