#!/usr/bin/env bash
# Whole-run benchmark of the compiler: wall time and peak memory of `nodecomp /F` beside
# `LC_ALL=C sort` of the same nodelist text, measured in the same run with /usr/bin/time.
# Usage: bench/compile_bench.sh [RUNS]   (Release build in build-release; scratch files in build-release/bench)
# A single source can hold at most 16,777,215 bytes (the reference's byte position has 24 bits), so the
# larger sets are split over the numbered nodelist and the private nodelist MGNET.PVT.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
root=$PWD
b=$root/build-release
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$b" -j "$(nproc)" --target nodecomp mgsys mgnlgen >/dev/null
work=$b/bench
rm -rf "$work" && mkdir -p "$work"
real=$root/../shared/data/nodelists/fidonet/nodelist.362

# make_set NAME ITEM...: each ITEM is FILE=ENTRIES[:SEED] or FILE=@PATH (a copy of an existing list)
make_set() {
  local name=$1; shift
  local d=$work/$name
  mkdir -p "$d"
  cp "$b/tools/nodecomp" "$d/nodecomp"
  "$b/tools/mgsys" create "$d/Mg.Sys" --nodelist-dir "$d" --address 2:270/17.0 >/dev/null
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

measure() {  # prints "seconds kilobytes" medians of $runs runs of the command
  local -a secs=() kb=()
  for ((i = 0; i < runs; i++)); do
    local out
    /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >/dev/null 2>&1 </dev/null || true
    out=$(tail -n 1 "$work/time.txt")
    secs+=("${out% *}"); kb+=("${out#* }")
  done
  printf '%s %s\n' "$(printf '%s\n' "${secs[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" \
                   "$(printf '%s\n' "${kb[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
}

make_set real "NODELIST.362=@$real"
make_set gen35k "NODELIST.035=35000:1"
make_set gen250k "NODELIST.250=125000:2" "MGNET.PVT=125000:3"
make_set gen400k "NODELIST.400=200000:4" "MGNET.PVT=200000:5"

printf '| %-8s | %9s | %12s | %12s | %12s | %12s | %10s | %10s |\n' set entries "nodecomp s" "nodecomp MB" "sort s" "sort MB" "time ×" "memory ×"
for set in real gen35k gen250k gen400k; do
  d=$work/$set
  entries=$(grep -c -v -e '^;' -e '^$' -e $'^\x1a' "$d/all.txt" || true)
  read -r ns nk < <(cd "$d" && MG=$d measure ./nodecomp /F)
  read -r ss sk < <(LC_ALL=C measure sort "$d/all.txt")
  awk -v s="$set" -v e="$entries" -v ns="$ns" -v nk="$nk" -v ss="$ss" -v sk="$sk" 'BEGIN {
    printf "| %-8s | %9d | %12.2f | %12.1f | %12.2f | %12.1f | %10.2f | %10.2f |\n",
      s, e, ns, nk / 1024, ss, sk / 1024, (ss > 0 ? ns / ss : 0), (sk > 0 ? nk / sk : 0) }'
done
