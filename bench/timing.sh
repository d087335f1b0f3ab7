# The benchmark scripts' shared timing, sourced by them.

# timed KB_FILE COMMAND...: runs the command once; prints its wall seconds, leaves its peak KB in KB_FILE.
timed() {
  local kbFile=$1; shift
  local start=$EPOCHREALTIME
  /usr/bin/time -o "$kbFile" -f "%M" "$@" >/dev/null 2>&1 </dev/null || true
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# median: the median of the numbers on standard input, one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
