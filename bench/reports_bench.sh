#!/usr/bin/env bash
# Runs build/bench/reports_bench on SQLite and on a throwaway PostgreSQL server on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pgdir=$(mktemp -d /tmp/portavo-bench-pg.XXXXXX)
chmod 755 "$pgdir"
pgport=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
pgpass=portavo-bench
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
stop_pg() { as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m fast stop >/dev/null 2>&1 || true; rm -rf "$pgdir"; }
trap stop_pg EXIT
[ "$(id -u)" -eq 0 ] && chown postgres "$pgdir"
echo "$pgpass" > "$pgdir/pw"
[ "$(id -u)" -eq 0 ] && chown postgres "$pgdir/pw"
as_pg "$pgbin/initdb" -D "$pgdir/data" -U postgres --pwfile="$pgdir/pw" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w -t 30 \
  -o "-p $pgport -k $pgdir -c listen_addresses=127.0.0.1" start >/dev/null
export PORTAVO_TEST_PGHOST=127.0.0.1 PORTAVO_TEST_PGPORT=$pgport PORTAVO_TEST_PGUSER=postgres PORTAVO_TEST_PGPASSWORD=$pgpass
"$build/bench/reports_bench" "$@"
