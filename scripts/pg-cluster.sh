#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and the benchmarks: made with Debian's
# server in a temporary folder (initdb --locale=C -E UTF8), listening on loopback only
# on a free port, run as the postgres user when started by root (root cannot run the
# server), with the Northwind database loaded from our own data (its saved queries as
# views, written by the build's nwpgviews from the bundled database: APPWEB_BUILD_DIR,
# default build/) and two roles: the owner of the data and appweb_reader, who may only
# read it (SELECT) and whose temporary files are bounded at appweb's default of
# queryTempLimitBytes (temp_file_limit).
#
#   scripts/pg-cluster.sh start STATE   start one; STATE is written with KEY=VALUE lines:
#                                       PG_DIR PG_BIN PG_PORT PG_URI (appweb_reader's
#                                       connection URI, password in PGPASSFILE) PGPASSFILE
#                                       PG_READER_PASSWORD PG_SUPER (psql on northwind
#                                       as the superuser)
#   scripts/pg-cluster.sh stop STATE    stop it and remove its folder (and STATE)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-}"
state="${2:-}"
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }

as_server_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

if [ "$cmd" = stop ]; then
  [ -f "$state" ] || exit 0
  # shellcheck disable=SC1090
  . "$state"
  if [ -n "${PG_DIR:-}" ] && [ -d "$PG_DIR/data" ]; then
    as_server_user "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "${PG_DIR:-}" in /tmp/appweb-pg.*) rm -rf "$PG_DIR" ;; esac
  rm -f "$state"
  exit 0
fi
[ "$cmd" = start ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }

# A cluster left by an earlier run that did not stop goes first.
"$0" stop "$state"

builddir="${APPWEB_BUILD_DIR:-$here/build}"
for f in "$builddir/data/nwpgviews" "$builddir/Northwind.db" "$builddir/appweb"; do
  [ -e "$f" ] || { echo "$f is missing: build appweb first (scripts/build.sh)" >&2; exit 1; }
done
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/initdb" ] || { echo "PostgreSQL's server is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
dir="$(mktemp -d /tmp/appweb-pg.XXXXXX)"
chmod 700 "$dir"
[ "$(id -u)" = 0 ] && chown postgres: "$dir"
secret() { python3 -c 'import secrets; print(secrets.token_hex(16))'; }
super_pw="$(secret)"
reader_pw="$(secret)"
owner_pw="$(secret)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

cleanup_on_failure() {
  echo "PG_DIR=$dir" > "$state"; echo "PG_BIN=$bin" >> "$state"
  [ -f "$dir/log" ] && tail -20 "$dir/log" >&2
  "$0" stop "$state"
}
trap cleanup_on_failure ERR

printf '%s\n' "$super_pw" > "$dir/pw"
[ "$(id -u)" = 0 ] && chown postgres: "$dir/pw"
as_server_user "$bin/initdb" -D "$dir/data" --locale=C -E UTF8 -U postgres \
  --auth-local=peer --auth-host=scram-sha-256 --pwfile="$dir/pw" >/dev/null
rm -f "$dir/pw"
as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
  start >/dev/null

super=(as_server_user "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres)
"${super[@]}" -d postgres <<SQL
CREATE ROLE appweb_owner LOGIN PASSWORD '$owner_pw';
CREATE ROLE appweb_reader LOGIN PASSWORD '$reader_pw';
CREATE DATABASE northwind OWNER appweb_owner;
SQL
python3 "$here/data/make-northwind-pg.py" "$here/data/northwind.sql" |
  "${super[@]}" -d northwind -c "SET SESSION AUTHORIZATION appweb_owner" -f - >/dev/null
"$builddir/data/nwpgviews" "$builddir/Northwind.db" "$here/data/northwind-queries.txt" |
  "${super[@]}" -d northwind -c "SET SESSION AUTHORIZATION appweb_owner" -f - >/dev/null
# The reader: connect, and SELECT on the data, nothing else.
"${super[@]}" -d northwind <<SQL
REVOKE ALL ON DATABASE northwind FROM PUBLIC;
GRANT CONNECT ON DATABASE northwind TO appweb_reader;
SET ROLE appweb_owner;
GRANT USAGE ON SCHEMA public TO appweb_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO appweb_reader;
SQL
# Its temporary disk bounded as appweb bounds it on the embedded database, at the
# default of queryTempLimitBytes (only a superuser may set temp_file_limit).
temp_limit="$("$builddir/appweb" --help | sed -n 's/.*(queryTempLimitBytes,.* default \([0-9]*\)).*/\1/p')"
python3 "$here/data/make-northwind-pg.py" --reader appweb_reader --temp-limit-bytes "${temp_limit:?}" |
  "${super[@]}" -d northwind >/dev/null

super_prefix=""
[ "$(id -u)" = 0 ] && super_prefix="runuser -u postgres -- "
umask 077
printf '127.0.0.1:%s:*:appweb_reader:%s\n' "$port" "$reader_pw" > "$dir/pgpass"
cat > "$state" <<EOF2
PG_DIR=$dir
PG_BIN=$bin
PG_PORT=$port
PG_URI=postgresql://appweb_reader@127.0.0.1:$port/northwind
PGPASSFILE=$dir/pgpass
PG_READER_PASSWORD=$reader_pw
PG_SUPER="$super_prefix$bin/psql -X -q -h $dir -p $port -U postgres -d northwind"
EOF2
trap - ERR
echo "PostgreSQL on 127.0.0.1:$port ($dir)"
