#!/bin/sh
# Builds every libFuzzer target with clang, writes a seed corpus that reaches full-size inputs (real
# nodelists, a full-size Mg.Sys, real index files compiled from a real nodelist, folder files) and runs
# every target for SECONDS, then prints the executions and the findings of each.
#
#   fuzz/run-all.sh SECONDS [TARGET ...]
#
# Environment: MG_FUZZ_BUILD (build directory, default build-fuzz), MG_FUZZ_JOBS (targets run at once,
# default 2), MG_SHARED_DATA (the real nodelists, default ../shared/data/nodelists beside the tree).
# Findings (crash-*, leak-*, timeout-*, oom-*) land in $MG_FUZZ_BUILD/findings/<target>/; keep each one
# as a regression test before deleting it.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: fuzz/run-all.sh SECONDS [TARGET ...]" >&2
  exit 64
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MG_FUZZ_BUILD:-$root/build-fuzz}
jobs=${MG_FUZZ_JOBS:-2}
data=${MG_SHARED_DATA:-$root/../shared/data/nodelists}
all="fuzz_system_file fuzz_text fuzz_nodelist fuzz_nodelist_check fuzz_keyed_index fuzz_control_file fuzz_nodediff fuzz_nlupdate_config fuzz_folder fuzz_internal_database fuzz_lookup"
targets=${*:-$all}

cmake -S "$root" -B "$build" -DMG_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j4 >/dev/null

corpus=$build/corpus
findings=$build/findings
mkdir -p "$corpus" "$findings"

# Seeds. Real nodelists are cut to their first 60,000 bytes so that one whole compilation stays quick;
# that still holds hundreds of full entries, every kind of line and the files' own line ends.
seed_nodelists() {
  mkdir -p "$corpus/fuzz_nodelist"
  for f in "$data"/*/*; do
    case $f in *.md) continue ;; esac
    n=$(basename "$(dirname "$f")")-$(basename "$f")
    # The first byte chooses how the bytes are split over the three sources and the work area's size.
    for how in 0 1 2 3 4 5 6 7; do
      { printf "\\$(printf '%03o' $((56 + how)))"; head -c 60000 "$f"; } >"$corpus/fuzz_nodelist/$n-$how"
    done
  done
}

# The same real lists for the check, each whole (cut to 60,000 bytes) after a byte that sets the pieces.
seed_nodelist_check() {
  mkdir -p "$corpus/fuzz_nodelist_check"
  for f in "$data"/*/*; do
    case $f in *.md) continue ;; esac
    { printf '\017'; head -c 60000 "$f"; } >"$corpus/fuzz_nodelist_check/$(basename "$(dirname "$f")")-$(basename "$f")"
  done
}

seed_system_file() {
  mkdir -p "$corpus/fuzz_system_file"
  "$build/tools/mgsys" create "$corpus/fuzz_system_file/full" --force --nodelist-dir /srv/fido/nodelist \
    --first-dir /srv/mail --address 2:270/17 --country 49 --fast-keys >/dev/null
  "$build/tools/mgsys" create "$corpus/fuzz_system_file/empty-dirs" --force --address 1:1/1 --nodelist-dir "" >/dev/null
}

seed_text() {
  mkdir -p "$corpus/fuzz_text"
  for f in "$data"/fidonet/nodelist.362 "$data"/pointlists/R48PNT; do
    head -c 4000 "$f" | tr '\r' '\n' | grep -v '^$' | head -40 | split -l 1 - "$corpus/fuzz_text/$(basename "$f")-"
  done
  printf '2:270/17.1' >"$corpus/fuzz_text/address"
}

# Real index files: a real nodelist's first 3,000 lines compiled by nodecomp, each index wrapped in the
# probe's three leading bytes (key length - 1, flags, key seed).
seed_keyed_index() {
  mkdir -p "$corpus/fuzz_keyed_index"
  "$build/fuzz/keyed_index_seeds" "$corpus/fuzz_keyed_index" >/dev/null
  mail=$(mktemp -d)
  head -n 3000 "$data/fidonet/nodelist.362" >"$mail/NODELIST.362"
  "$build/tools/mgsys" create "$mail/Mg.Sys" --nodelist-dir "$mail" --address 2:270/17 >/dev/null
  cp "$build/tools/nodecomp" "$mail/nodecomp"
  (cd "$mail" && ./nodecomp /F </dev/null >/dev/null 2>&1) || true
  if [ -f "$mail/NodeList.Mgx" ]; then
    { printf '\015\000\001'; cat "$mail/NodeList.Mgx"; } >"$corpus/fuzz_keyed_index/real-node"
    { printf '\027\001\002'; cat "$mail/UserList.Mgx"; } >"$corpus/fuzz_keyed_index/real-user"
  fi
  rm -rf "$mail"
}

# Folder files: whole 135-byte records with texts, and a trailing piece.
seed_folder() {
  mkdir -p "$corpus/fuzz_folder"
  i=0
  : >"$corpus/fuzz_folder/records"
  while [ $i -lt 6 ]; do
    { printf 'MAIL%d' $i; head -c 60 /dev/zero; printf 'Folder %d' $i; head -c 32 /dev/zero; printf '\001\002\003\004\005secretpassword\000\000\000\006\007\010\011\012\013\014'; } |
      head -c 135 >>"$corpus/fuzz_folder/records"
    i=$((i + 1))
  done
  { cat "$corpus/fuzz_folder/records"; printf 'tail'; } >"$corpus/fuzz_folder/records-tail"
}

# A control file using every keyword with a PCP list after it (the first byte says where they split), and
# the internal database seeds the project's own seed writer makes.
seed_control_file() {
  mkdir -p "$corpus/fuzz_control_file"
  { printf '\200'; cat "$root/examples/mail/MGNODE.CTL"; printf 'NODE XYZAB 1200\r\n305 555 556\r\nPREFIX 9\r\n407 200 999\r\n'; } \
    >"$corpus/fuzz_control_file/sample"
}

seed_nlupdate_config() {
  mkdir -p "$corpus/fuzz_nlupdate_config"
  printf 'inbound = in\nkeep = 2\nlimit = 64M\nunpack ARC = nomarch -p %%f\n[network fidonet]\nlist = NODELIST.###\ndiff = NODEDIFF.###\n[network tqwnet]\nlist = tqwnet.###\ndiff = tqwnet.d##\ndir = other\ncrc = warn\nNODELIST.A03\ntqwnet.d33\n' \
    >"$corpus/fuzz_nlupdate_config/sample"
}

seed_internal_database() {
  mkdir -p "$corpus/fuzz_internal_database"
  "$build/fuzz/internal_database_seeds" "$corpus/fuzz_internal_database" >/dev/null
}

# Questions of every kind: an address, a name (UTF-8, code page 437 bytes, a prefix), a number.
seed_lookup() {
  mkdir -p "$corpus/fuzz_lookup"
  printf '2:270/17\000J\303\274rgen M\303\274ller\00049-40-123' >"$corpus/fuzz_lookup/utf8"
  printf '270/17.3\000Doss*\0001-212-555' >"$corpus/fuzz_lookup/prefix"
  printf '0:270/99\000J\201rgen_M\201ller\000-' >"$corpus/fuzz_lookup/cp437"
}

maxlen() {
  case $1 in
    fuzz_nodelist) echo 60001 ;;
    fuzz_nodelist_check) echo 60001 ;;
    fuzz_keyed_index) echo 200000 ;;
    fuzz_system_file) echo 16000 ;;
    fuzz_folder) echo 4096 ;;
    fuzz_control_file) echo 6000 ;;
    fuzz_nodediff) echo 2000 ;;
    fuzz_nlupdate_config) echo 4000 ;;
    fuzz_internal_database) echo 4000 ;;
    *) echo 512 ;;
  esac
}

run_target() {
  t=$1
  mkdir -p "$findings/$t" "$corpus/$t"
  nice -n 10 "$build/fuzz/$t" "$corpus/$t" -max_total_time="$seconds" -max_len="$(maxlen "$t")" -timeout=30 \
    -artifact_prefix="$findings/$t/" -print_final_stats=1 >"$findings/$t.log" 2>&1 || true
}

for t in $targets; do
  case $t in
    fuzz_nodelist) seed_nodelists ;;
    fuzz_nodelist_check) seed_nodelist_check ;;
    fuzz_system_file) seed_system_file ;;
    fuzz_text) seed_text ;;
    fuzz_keyed_index) seed_keyed_index ;;
    fuzz_folder) seed_folder ;;
    fuzz_control_file) seed_control_file ;;
    fuzz_nlupdate_config) seed_nlupdate_config ;;
    fuzz_internal_database) seed_internal_database ;;
    fuzz_lookup) seed_lookup ;;
  esac
done

running=0
for t in $targets; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

status=0
for t in $targets; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$t.log" | grep -o '[0-9]*$' || echo '?')
  found=$(find "$findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  slow=$(find "$findings/$t" -type f -name 'slow-unit-*' | wc -l)
  largest=$(ls -S "$corpus/$t" 2>/dev/null | head -1)
  size=$( [ -n "$largest" ] && wc -c <"$corpus/$t/$largest" || echo 0)
  printf '%-18s %10s executions  %3d findings  %3d slow units  largest input %s bytes\n' "$t" "${execs:-?}" "$found" "$slow" "$size"
  [ "$found" -eq 0 ] || status=1
done
exit $status
