#!/usr/bin/env bash
# Runs every benchmark once, shows their output as it comes, and writes the figures of that one
# run, with the machine they ran on, as a markdown report.
#
#   bench/report.sh [BUILD_DIR] [REPORT]      (defaults: build/bench docs/performance.md)
set -euo pipefail
build="${1:-build/bench}"
report="${2:-docs/performance.md}"
bin="$build/bench"
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

step() { printf '\n== %s\n' "$1" >&2; }
# A benchmark that misses a goal (or fails) exits non-zero after printing its figures: the
# report is still written, and this script then exits 1, so make bench fails.
missed=0

step "table_bench: a record through the table services against raw SQLite"
if ! "$bin/table_bench" --benchmark_out="$out/table.json" --benchmark_out_format=json | tee "$out/table.txt"; then missed=1; fi
step "form_bench: opening the form, moving and searching on 1,000 and 1,000,000 invoices"
if ! (cd "$bin" && ./form_bench) | tee "$out/form.txt"; then missed=1; fi
step "keystroke_bench: instructions per keystroke (callgrind)"
if ! "$here/keystrokes.sh" "$bin/keystroke_bench" | tee "$out/keys.txt"; then missed=1; fi
step "key_draw_bench: key draws with 1, 2 and 8 processes"
if ! "$bin/key_draw_bench" | tee "$out/draws.txt"; then missed=1; fi
step "entity_bench: the first touch of an invoice, a line item's post"
if ! "$bin/entity_bench" --benchmark_out="$out/entity.json" --benchmark_out_format=json | tee "$out/entity.txt"; then missed=1; fi
step "transaction_bench: rollback, delete and commit of an invoice"
if ! "$bin/transaction_bench" --benchmark_out="$out/transaction.json" --benchmark_out_format=json | tee "$out/transaction.txt"; then missed=1; fi
step "server_bench: the server store against the same statements by raw libpq calls"
if ! "$bin/server_bench" --benchmark_out="$out/server.json" --benchmark_out_format=json | tee "$out/server.txt"; then missed=1; fi
step "check_bench: invoicectl check against PRAGMA integrity_check on 1,000,000 invoices"
if ! (cd "$bin" && ./check_bench 1000000 2>/dev/null) | tee "$out/check.txt"; then missed=1; fi

# The ratio lines a benchmark program prints after its table.
ratios() { sed -n '/^Medians of the repetitions/,$p' "$1"; }
# The medians of a Google Benchmark JSON file as markdown table rows; the paired benchmarks show
# each side's milliseconds per step and the ratio.
runs='def name: .run_name | sub("/(min_time|repeats|iterations|manual_time|real_time).*$"; "");
      def r(n): . * n | round / n;
      .benchmarks[] | select(.aggregate_name == "median")'
medians() {
  jq -r "$runs"' | select(.ratio == null) | "| `\(name)` | \(.real_time | r(1000)) \(.time_unit) |"' "$1"
}
paired() {
  jq -r "$runs"' | select(.ratio != null)
    | "| `\(name)` | \(.form_ms | r(100)) | \(.raw_ms | r(100)) | \(.ratio | r(100)) |"' "$1"
}
block() { printf '```\n'; cat; printf '```\n'; }

device="$(df --output=source "$bin" | tail -1)"
disk="$(df --output=fstype "$bin" | tail -1 | tr -d ' ') on $device"
if rota="$(lsblk -ndo ROTA "$device" 2>/dev/null | tr -d " ")"; then
  case "$rota" in
    0) disk="$disk (reported as solid state)" ;;
    1) disk="$disk (reported as rotational)" ;;
  esac
fi
if systemd-detect-virt -q 2>/dev/null || grep -q hypervisor /proc/cpuinfo; then
  disk="$disk; a virtual machine's disk, so the report of its kind says little"
fi

{
  cat <<HEADER
# Performance

Written by \`make bench\` (\`bench/report.sh\`) from one run of every benchmark on
$(date -u '+%Y-%m-%d %H:%M UTC'), at commit \`$(git -C "$here" rev-parse --short HEAD)\`. Every
figure below comes from that run; run \`make bench\` again to replace them. Times are medians of
repeated runs unless a line says otherwise. A ratio compares the form (or the table services)
with the least raw work that gives the step's guarantee: raw SQLite C API calls (or raw libpq
statements on the server) on tables of the same schema, WAL with \`synchronous=FULL\` where a
change must survive a crash, one transaction per step, set-based statements where SQL has them
(a rollback's and a delete's line items), statements prepared outside the timed step, and no
flush for what need not outlive the program (the lock record, the copy tables). Where a second
raw figure is shown (row by row, a commit per row) it is labelled so and is no goal's baseline.
The flush counts are those of the steps' commits, counted through SQLite's file system calls;
the checkpoints' share is shown beside them.

Most of these steps are bound by the disk's commits, whose latency on this machine varies from
run to run by a factor of two or more. The paired benchmarks (table_bench, entity_bench,
transaction_bench, server_bench) therefore time the form's step and the raw step side by side in
every iteration; their ratio is the median over five repetitions of each repetition's ratio (so
it is not always the quotient of the two medians shown beside it). In every benchmark the sides
compared take turns:
each iteration or round begins with the next side, so that none always finds what another
leaves behind (a warm cache, a log just flushed).

## Machine

| | |
|---|---|
| CPU | $(lscpu | sed -n 's/^Model name: *//p' | head -1) |
| Cores | $(nproc) |
| Memory | $(free -h | awk '/^Mem:/ {print $2}') |
| Disk | $disk |
| OS | $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r) |
| SQLite | $(pkg-config --modversion sqlite3) |

## Goals

Every ratio that has a goal, as the programs printed it:

$(grep -h 'goal at most' "$out"/{table,form,entity,transaction,server,check}.txt | sed 's/^ *//' | block)

## Records through the table services (table_bench)

A new line item posted through a cursor against the same insert with raw SQLite calls; a cursor's
scan of an invoice's 1,000 line items (reading each line number, as numbering a new line does,
and reading a field outside the index, so whole records) against one raw statement reading the
same columns; each iteration times both sides, in turns. And a record lock's round trip.

$(ratios "$out/table.txt" | block)

| Benchmark | table services ms | raw ms | ratio |
|---|---|---|---|
$(paired "$out/table.json")

| Benchmark | Median per operation |
|---|---|
$(medians "$out/table.json")

## Scaling from 1,000 to 1,000,000 invoices (form_bench)

Opening the invoice form, moving to the next invoice (PgDn) and searching (Ctrl+F) on
InvoiceNumber, the field the invoices are ordered by, on a store of 1,000 invoices and on one of
1,000,000, 10 line items each, in a clerk's form with the invoice logic installed, opened in view
mode as the window opens it. A search (Ctrl+F) on Name, not the field the invoices
are ordered by, for the last invoice's name reads the whole table however it is made, so it is
set against raw SQLite queries making the same scan: the same prefix test (the store's own
case-folding function, registered on the raw connection as the store registers it), and the
cheapest scan that finds the record (its whole name compared for equality); the last line is
the same search made by reading the table into the program in batches, as a store without a
search of its own does.

$(block < "$out/form.txt")

## A keystroke (keystroke_bench, callgrind)

Instructions per key pressed in a field being edited (a character and Backspace in turns, since a
field refuses a key that would pass its size), in a clerk's form with the invoice logic installed
(after the first key has locked the invoice), against one raw read of a record.

$(block < "$out/keys.txt")

## Key draws (key_draw_bench)

Draws from the one counter through a clerk's invoice form with the logic, in edit mode, with 1, 2
and 8 processes drawing at once (each its own session and form), against as many processes doing
the raw read-increment-write of the counter in one transaction.

$(block < "$out/draws.txt")

## The first touch and a line item's post (entity_bench)

The first touch of an existing invoice (one character typed into Name in edit mode: the entity
lock and the prior state) against the raw insert of the lock record (unflushed) and both copy
tables created and filled in one transaction (a second line: a commit per row); a line item's
post in an invoice of 1,000 line items (quantity, Tab, Tab, amount, Tab on the blank line)
against raw work that reads the invoice's line numbers through the index, then updates the
counter and inserts the line in one flushed transaction, its statements prepared beforehand.
The form's numbering reads every line number of the table frame's view at each post, but from
the rows the frame already holds whenever one look at the store (its change counters) says
nobody has written the table since they were read; the raw side reads them from the index each
time. The flushes per step follow the ratios.

$(ratios "$out/entity.txt" | block)

| Benchmark | form ms | raw ms | ratio |
|---|---|---|---|
$(paired "$out/entity.json")

## Rollback, delete and commit of an invoice (transaction_bench)

The Rollback and Delete buttons on an invoice of 1,000 line items that the clerk holds, against
one raw transaction of set-based statements (the line items deleted with one DELETE, put back
with one INSERT ... SELECT from the copies, the master rewritten from its copy, the lock record
deleted), then the copy tables dropped; a second line does the rows one by one in that
transaction. Each includes the invoice's history entry, which the raw side writes with
set-based statements in its transaction. The Commit button on an invoice with 10
changed line items, history included, against the same commit on a store without the history
table ("raw" on that line). The flushes per step follow the ratios.

$(ratios "$out/transaction.txt" | block)

| Benchmark | form ms | raw ms | ratio |
|---|---|---|---|
$(paired "$out/transaction.json")

## The server store (server_bench)

A line item's post through a cursor and a key draw (as invoicectl draws one) on a PostgreSQL
server through the table services, against the least raw work that gives the same guarantee,
sent with plain libpq calls: one INSERT in autocommit, and one \`UPDATE ... RETURNING\` in
autocommit, whose commit, as the store's draw's, does not wait for the log's flush (the flushed
post that uses a key carries its draw to the disk); the key draw also against the embedded store's draw. Each iteration times every
side, in turns. Beside each ratio, the statements, commits and round trips of one step of each
side, read from the connection's protocol trace; then 8 processes drawing keys at once from each
store, and the same counts for the steps of a clerk's invoice form on the server. The throwaway
server's durability settings are the first line: \`make bench\` starts it with \`fsync\` on, so
that its commits reach the disk as the embedded store's do.

$({ head -1 "$out/server.txt"; echo; ratios "$out/server.txt"; } | block)

| Benchmark | form ms | raw ms | ratio |
|---|---|---|---|
$(paired "$out/server.json")

## invoicectl check (check_bench)

\`invoicectl check\` on 1,000,000 invoices of 10 line items against SQLite's own
\`PRAGMA integrity_check\` on the same file, and beside them the invoice checks alone (invoicectl
check without the store's own check), each with its wall time and CPU time (\`getrusage\`), the
median of five runs of each, the three taking turns; and the check's peak memory. The store
runs its integrity check on a connection of its own beside the invoice checks, so the whole
check takes about as long as the integrity check alone.

$(block < "$out/check.txt")
HEADER
} > "$report"
printf '\nWrote %s\n' "$report" >&2
if [ "$missed" -ne 0 ]; then
  printf 'A benchmark missed a goal or failed (NOT met in the report above)\n' >&2
  exit 1
fi
