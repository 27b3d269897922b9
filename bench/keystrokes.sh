#!/usr/bin/env bash
# Counts instructions per keystroke with callgrind and prints them against a raw record read:
# five rounds, the two sides taking turns, the median of each side's counts (callgrind's counts
# repeat exactly, so a spread between the rounds is news, and is printed).
set -euo pipefail
bin="${1:?usage: keystrokes.sh path/to/keystroke_bench}"
n=200
rounds=5
count() {
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null "$bin" "$1" "$n" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
keys=()
raw=()
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then
    keys+=("$(count keys)")
    raw+=("$(count raw)")
  else
    raw+=("$(count raw)")
    keys+=("$(count keys)")
  fi
done
# The median, the smallest and the largest of the numbers given.
spread() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }
read -r k kmin kmax <<<"$(spread "${keys[@]}")"
read -r r rmin rmax <<<"$(spread "${raw[@]}")"
# A key in a field being edited does no more than the form's handlers need: at most 2,500
# instructions; the script fails when it takes more.
goal=2500
awk -v k="$k" -v r="$r" -v n="$n" -v rounds="$rounds" -v kmin="$kmin" -v kmax="$kmax" \
  -v rmin="$rmin" -v rmax="$rmax" -v goal="$goal" 'BEGIN {
  printf "keystroke in a field being edited: %d instructions; raw record read: %d instructions; ratio %.1f", k / n, r / n, k / r
  printf " (median of %d runs of each, taking turns", rounds
  if (kmin != kmax || rmin != rmax)
    printf "; counts from %d to %d and from %d to %d", kmin / n, kmax / n, rmin / n, rmax / n
  met = k / n <= goal
  printf "; goal at most %d: %s)\n", goal, met ? "met" : "NOT met"
  exit met ? 0 : 1
}'
