#!/usr/bin/env bash
# Runs build/bench/turn_bench on SQLite and on a throwaway PostgreSQL server on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
PORTAVO_PG_FSYNC=on exec "$root/scripts/with-postgres" "$build/bench/turn_bench" "$@"
