#!/usr/bin/env bash
# with_server_database.sh CMD ARG...: runs CMD with every argument @DB@ replaced by the
# connection string of a fresh database on the test server (INVOICEFORM_TEST_PG, a
# keyword=value string), then drops the database. Exits with CMD's status.
set -uo pipefail

base=${INVOICEFORM_TEST_PG:?INVOICEFORM_TEST_PG is not set: the PostgreSQL test server did not start}
db="s_$$_${RANDOM}${RANDOM}"
psql=(psql -X -q -v ON_ERROR_STOP=1 "$base")
"${psql[@]}" -c "CREATE DATABASE \"$db\"" || exit 3

args=()
for a in "$@"; do
  if [ "$a" = "@DB@" ]; then args+=("$base dbname=$db"); else args+=("$a"); fi
done
"${args[@]}"
status=$?
"${psql[@]}" -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)" || true
exit $status
