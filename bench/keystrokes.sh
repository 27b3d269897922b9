#!/usr/bin/env bash
# Counts instructions per keystroke with callgrind and prints them against a raw record read.
set -euo pipefail
bin="${1:?usage: keystrokes.sh path/to/keystroke_bench}"
n=200
count() {
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null "$bin" "$1" "$n" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
keys=$(count keys)
raw=$(count raw)
awk -v k="$keys" -v r="$raw" -v n="$n" 'BEGIN {
  printf "keystroke in a field being edited: %d instructions; raw record read: %d instructions; ratio %.1f\n", k / n, r / n, k / r
}'
