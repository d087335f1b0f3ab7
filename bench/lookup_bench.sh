#!/usr/bin/env bash
# Whole-process benchmark of mglookup: wall time and peak memory of one lookup beside `grep -c` scanning
# the same source lists once, on the real nodelist and on generated sets of 35,000 and 400,000 entries
# (the largest split over the numbered nodelist and MGNET.PVT, as a single source holds at most
# 16,777,215 bytes). Three questions per set: an address near the end of the last source, a sysop of
# that entry, and a surname alone. The commands run in turn (lookup, grep, lookup, grep ...), RUNS times;
# the table gives the median time of each, the median of the run-by-run ratios lookup/grep and the
# lookup's median peak resident memory. The start of any process (`true`, timed the same way in each
# turn) is the floor both share: the last column is the median run-by-run ratio of what each costs above
# it, (lookup - true) / (grep - true). With BEFORE=PATH (another mglookup, an earlier build) that program
# runs in the same turns and the table shows its time, ratio and memory beside.
# Usage: bench/lookup_bench.sh [RUNS]   (Release build in build-release; scratch files in
#        build-release/lookup-runs; JOBS=N sets the build's parallel jobs; BEFORE=PATH as above)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
root=$PWD
b=$root/build-release
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMG_BENCH=ON >/dev/null
cmake --build "$b" -j "${JOBS:-$(nproc)}" --target nodecomp mgsys mgnlgen mglookup >/dev/null
work=$b/lookup-runs
mkdir -p "$work"
real=$root/../shared/data/nodelists/fidonet/nodelist.362

# make_set NAME ITEM...: each ITEM is FILE=ENTRIES:SEED or FILE=@PATH (a copy of an existing list); the
# set is compiled once and kept for later runs of the script.
make_set() {
  local name=$1; shift
  local d=$work/$name
  [[ -f $d/NodeList.Mgx ]] && return 0
  rm -rf "$d" && mkdir -p "$d"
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
  (cd "$d" && MG=$d ./nodecomp /F >/dev/null 2>&1 </dev/null) || true
}

# A set compiled by an earlier build gets the verdict this build keeps with it (a plain run, nothing
# compiled).
keep_verdict() { (MG=$work/$1 "$b/tools/nodecomp" /C >/dev/null 2>&1 </dev/null) || true; }

# timed and median.
source "$root/bench/timing.sh"

make_set real "NODELIST.362=@$real"
make_set gen35k "NODELIST.035=35000:1"
make_set gen400k "NODELIST.400=200000:4" "MGNET.PVT=200000:5"
for set in real gen35k gen400k; do keep_verdict "$set"; done

# The last node line of the last source, as address, sysop and surname questions.
questions() {
  local d=$1 src
  if [[ -f $d/MGNET.PVT ]]; then src=$d/MGNET.PVT; else src=$(ls "$d"/NODELIST.* | head -n 1); fi
  awk -F, -v OFS=, '
    $1 == "Zone" { zone = $2; net = $2 } $1 == "Host" || $1 == "Region" { net = $2 }
    $1 == "" && $5 != "" { last = zone ":" net "/" $2; sysop = $5 }
    END { gsub("_", " ", sysop); n = split(sysop, w, " "); print last; print sysop; print w[n] }' "$src"
}

before=${BEFORE:-}
if [[ -n $before ]]; then
  printf '| %-8s | %-10s | %9s | %8s | %10s | %8s | %11s | %10s | %8s | %11s | %7s | %13s |\n' set question entries \
    "grep s" "before s" "× grep" "before MiB" "lookup s" "× grep" "lookup MiB" "true s" "× above true"
  printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------- ------------ ----------- ---------- ------------ \
    ---------- ------------- ------------ ---------- ------------- --------- ---------------
else
  printf '| %-8s | %-10s | %9s | %8s | %10s | %8s | %11s | %7s | %13s |\n' set question entries "grep s" "lookup s" \
    "× grep" "lookup MiB" "true s" "× above true"
  printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------- ------------ ----------- ---------- ------------ ---------- \
    ------------- --------- ---------------
fi
for set in real gen35k gen400k; do
  d=$work/$set
  sources=("$d"/NODELIST.*)
  [[ -f $d/MGNET.PVT ]] && sources+=("$d/MGNET.PVT")
  entries=$(cat "${sources[@]}" | grep -c -v -e '^;' -e '^$' -e $'^\x1a' || true)
  mapfile -t q < <(questions "$d")
  for kind in address sysop surname; do
    case $kind in
      address) args=("${q[0]}") ;;
      sysop) args=(--sysop "${q[1]}") ;;
      surname) args=(--sysop "${q[2]}") ;;
    esac
    : >"$work/l.txt"; : >"$work/g.txt"; : >"$work/lk.txt"; : >"$work/r.txt"
    : >"$work/o.txt"; : >"$work/ok.txt"; : >"$work/or.txt"; : >"$work/t.txt"; : >"$work/a.txt"
    for ((i = 0; i < runs; i++)); do
      l=$(timed "$work/kb.txt" "$b/tools/mglookup" --sys "$d/Mg.Sys" "${args[@]}"); tail -n 1 "$work/kb.txt" >>"$work/lk.txt"
      g=$(timed "$work/kb.txt" grep -c , "${sources[@]}")
      t=$(timed "$work/kb.txt" true)
      echo "$l" >>"$work/l.txt"; echo "$g" >>"$work/g.txt"; echo "$t" >>"$work/t.txt"
      awk -v l="$l" -v g="$g" 'BEGIN { print l / g }' >>"$work/r.txt"
      awk -v l="$l" -v g="$g" -v t="$t" 'BEGIN { print (g > t) ? (l - t) / (g - t) : 0 }' >>"$work/a.txt"
      if [[ -n $before ]]; then
        o=$(timed "$work/kb.txt" "$before" --sys "$d/Mg.Sys" "${args[@]}"); tail -n 1 "$work/kb.txt" >>"$work/ok.txt"
        echo "$o" >>"$work/o.txt"
        awk -v o="$o" -v g="$g" 'BEGIN { print o / g }' >>"$work/or.txt"
      fi
    done
    mib() { median <"$1" | awk '{ print $1 / 1024 }'; }
    if [[ -n $before ]]; then
      printf '| %-8s | %-10s | %9d | %8.4f | %10.4f | %8.2f | %11.1f | %10.4f | %8.2f | %11.1f | %7.4f | %13.2f |\n' \
        "$set" "$kind" "$entries" "$(median <"$work/g.txt")" "$(median <"$work/o.txt")" "$(median <"$work/or.txt")" \
        "$(mib "$work/ok.txt")" "$(median <"$work/l.txt")" "$(median <"$work/r.txt")" "$(mib "$work/lk.txt")" \
        "$(median <"$work/t.txt")" "$(median <"$work/a.txt")"
    else
      printf '| %-8s | %-10s | %9d | %8.4f | %10.4f | %8.2f | %11.1f | %7.4f | %13.2f |\n' "$set" "$kind" "$entries" \
        "$(median <"$work/g.txt")" "$(median <"$work/l.txt")" "$(median <"$work/r.txt")" "$(mib "$work/lk.txt")" \
        "$(median <"$work/t.txt")" "$(median <"$work/a.txt")"
    fi
  done
done
