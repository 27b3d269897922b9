#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: `pg_server.sh start DIR` makes a fresh cluster in
# DIR, listening only on a Unix socket in DIR (no TCP), with trust authentication for that
# socket, the roles that the tests and scenario scripts connect as, and a database
# `invoiceform`; `pg_server.sh stop DIR` stops it and removes DIR.
#
# `pg_server.sh start DIR durable` makes a server that flushes every commit to the disk (fsync,
# synchronous_commit and full_page_writes on, the server's defaults), for the benchmarks: their
# figures are set against the embedded store, which flushes every commit too.
#
# Run as root, the server runs as `nobody` (it refuses to run as root), owning DIR.
# Tests connect with: host=DIR port=5432 user=postgres dbname=invoiceform
set -euo pipefail

usage="usage: pg_server.sh start DIR [durable] | stop DIR"
cmd=${1:?$usage}
dir=${2:?$usage}
durability=${3:-}
case "$durability" in
  "")
    # Durability is not what the tests are about; speed is.
    durability_options="-c fsync=off -c synchronous_commit=off -c full_page_writes=off" ;;
  durable)
    durability_options="-c fsync=on -c synchronous_commit=on -c full_page_writes=on" ;;
  *)
    echo "$usage" >&2
    exit 2 ;;
esac
dir=$(realpath -m -s "$dir")

bindir=""
for candidate in /usr/lib/postgresql/*/bin; do
  [ -x "$candidate/initdb" ] && bindir=$candidate
done
if [ -z "$bindir" ]; then
  echo "pg_server.sh: no PostgreSQL server binaries (initdb, pg_ctl) found under /usr/lib/postgresql;" \
       "run scripts/install-deps (package postgresql-15)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# The directory the server's files are in: DIR, or what DIR links to (the server's own user
# may not be able to reach it through DIR).
real_dir() {
  if [ -L "$dir" ]; then readlink "$dir"; else echo "$dir"; fi
}

# Removes the server's directory, and the directory it stands for when it is a link.
remove_dir() {
  if [ -L "$dir" ]; then rm -rf "$(readlink "$dir")"; fi
  rm -rf "$dir"
}

case "$cmd" in
  start)
    if [ -f "$(real_dir)/data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$(real_dir)/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    remove_dir
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown nobody "$dir"
      # A build folder that `nobody` cannot reach (a checkout under /root): the server's files
      # go to a directory of their own under /tmp, which DIR then links to.
      if ! runuser -u nobody -- test -w "$dir"; then
        rmdir "$dir"
        real=$(mktemp -d /tmp/invoiceform-pg.XXXXXX)
        chown nobody "$real"
        ln -s "$real" "$dir"
        dir=$real
      fi
    fi
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust --no-locale -E UTF8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 \
          $durability_options \
          -c max_connections=300" start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    psql=(/usr/bin/psql -X -q -v ON_ERROR_STOP=1 "host=$dir port=5432 user=postgres dbname=postgres")
    # The group roles that `invoicectl init --store` grants the tables' rights to, as an
    # administrator makes them before the first install.
    "${psql[@]}" -c "CREATE ROLE invoiceform_clerk NOLOGIN" -c "CREATE ROLE invoiceform_reader NOLOGIN"
    # The users of the scenario scripts and of the tests, clerk1 and clerk2 among them for the
    # tests of what one clerk may do to another's records: each a clerk with a clerk's rights
    # alone. The tests' administrator is `postgres`, who installs the tables.
    roles=(alice bob carol dave erin frank holder scenario demo installer checker bench clerk1 clerk2)
    for u in {0..15}; do roles+=("user$u"); done
    for r in "${roles[@]}"; do
      "${psql[@]}" -c "CREATE ROLE \"$r\" LOGIN IN ROLE invoiceform_clerk"
    done
    # A report writer, who may read the records and nothing more.
    "${psql[@]}" -c "CREATE ROLE reporter LOGIN IN ROLE invoiceform_reader"
    "${psql[@]}" -c "CREATE DATABASE invoiceform"
    ;;
  stop)
    if [ -f "$(real_dir)/data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$(real_dir)/data" -m fast -w stop >/dev/null
    fi
    remove_dir
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
