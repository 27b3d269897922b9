#!/usr/bin/env bash
# with_server_database.sh CMD ARG...: runs CMD with @DB@ in its arguments replaced by the
# connection string of a fresh database on the test server (INVOICEFORM_TEST_PG, a
# keyword=value string), then drops the database. Exits with CMD's status.
# The users of each scenario script among the arguments (`as NAME`) get a role of that name
# first, so that a new script runs on the server without changing the server's setup.
set -uo pipefail

base=${INVOICEFORM_TEST_PG:?INVOICEFORM_TEST_PG is not set: the PostgreSQL test server did not start}
db="s_$$_${RANDOM}${RANDOM}"
psql=(psql -X -q -v ON_ERROR_STOP=1 "$base")
for a in "$@"; do
  [ -f "$a" ] || continue
  for r in $(sed -n 's/^as[[:space:]]\{1,\}\([A-Za-z0-9_]\{1,\}\)[[:space:]]*$/\1/p' "$a" | sort -u); do
    "${psql[@]}" -c "DO \$\$BEGIN CREATE ROLE \"$r\" LOGIN IN ROLE invoiceform_clerk;
                     EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END\$\$" || exit 3
  done
done

# As the README's set-up has it: only the roles `invoicectl init --store` grants it to connect.
"${psql[@]}" -c "CREATE DATABASE \"$db\"" -c "REVOKE CONNECT ON DATABASE \"$db\" FROM PUBLIC" || exit 3

args=()
for a in "$@"; do
  args+=("${a//@DB@/$base dbname=$db}")
done
"${args[@]}"
status=$?
"${psql[@]}" -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)" || true
exit $status
