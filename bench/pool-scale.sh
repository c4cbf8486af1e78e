#!/usr/bin/env bash
# An office on one server of 100 connections: scripted desktops through a PgBouncer
# in transaction pooling and straight to the server, the statements each step costs
# (pg_stat_statements), and how long a change takes to reach every desktop.
#
#   bench/pool-scale.sh [BUILD_DIR] [POOLED] [DIRECT] [LISTENING]
#                       default: build 300 200 50
#
#   POOLED     desktops through the pooler (pool of 20 server connections): each
#              has its menu? a change reaches all within? memory per desktop (PSS)
#   DIRECT     desktops straight to the server: all get in, by retrying, once the
#              first ones leave?
#   LISTENING  desktops straight to the server, listening: a change seen within?
#
# The pooler lets a client wait up to MENUDESK_POOL_WAIT (30) seconds for a server
# connection: a thousand desktops starting at once on a busy machine queue for the
# pool of 20 longer than the tests' 5 s.
# Starts its own throw-away server (scripts/pg-test-server) with max_connections 100;
# needs psql and pgbouncer. Everything on loopback addresses.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pooled=${2:-300}
direct=${3:-200}
listening=${4:-50}
menudesk="$build/app/menudesk"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export PGCONNECT_TIMEOUT=5

work=$(mktemp -d)
cluster=$(mktemp -u -d "${TMPDIR:-/tmp}/menudesk-pg.XXXXXX")
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  wait 2>/dev/null || true
  scripts/pg-test-server stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s%3N; }

MENUDESK_PG_OPTIONS="-c max_connections=100 -c shared_preload_libraries=pg_stat_statements" \
  scripts/pg-test-server start "$cluster" >"$work/url"
MENUDESK_POOL_SIZE=20 MENUDESK_POOL_WAIT=${MENUDESK_POOL_WAIT:-30} scripts/pg-test-server pooler "$cluster" >"$work/pool"
admin=$(cat "$work/url")
url=${admin%/*}/office
pool=$(cat "$work/pool")
pool=${pool%/*}/office
psql -q "$admin" -c "SET client_min_messages = warning" -c "CREATE DATABASE office"
psql -q "$url" -c "CREATE EXTENSION pg_stat_statements"
sed 's/ REAL/ double precision/' app/sample/tables.sql | psql -q "$url"
"$menudesk" import --server-setup --database "$url" >/dev/null

# A change as import makes it: every row replaced in one transaction.
change() {
  psql -q "$url" -c "BEGIN;
    CREATE TEMP TABLE changed AS SELECT * FROM \"MENU\";
    UPDATE changed SET \"Accelerator keys\" = 'F' || (random() * 9)::int WHERE \"Item\" = '&Launcher';
    DELETE FROM \"MENU\";
    INSERT INTO \"MENU\" SELECT * FROM changed;
    COMMIT;"
}
# Statements the server ran for the office database since the last reset, as
# "calls<TAB>query" lines.
statements() {
  psql -Atq -F $'\t' "$url" -c "SELECT calls, regexp_replace(query, '\s+', ' ', 'g') FROM pg_stat_statements
    WHERE dbid = (SELECT oid FROM pg_database WHERE datname = 'office') AND query NOT LIKE '%pg_stat_statements%'
    ORDER BY calls DESC, query"
}
total() { statements | awk -F '\t' '{ s += $1 } END { print s + 0 }'; }
reset() { psql -Atq "$url" -c "SELECT pg_stat_statements_reset()" >/dev/null; }
# The milliseconds from $1 to each "menu was rebuilt" line of the files $2..., sorted.
latencies() {
  local from=$1; shift
  grep -h 'menu was rebuilt' "$@" 2>/dev/null | sed 's/.*"ms":\([0-9]*\).*/\1/' | awk -v c="$from" '{ print $1 - c }' | sort -n || true
}
summary() { # first median last count
  awk '{ a[NR] = $1 } END { if (NR) printf "%s %s %s %d\n", a[1], a[int((NR + 1) / 2)], a[NR], NR; else printf "- - - 0\n" }'
}

echo "== Statement budget (pg_stat_statements, one desktop straight to the server)"
reset
"$menudesk" --database "$url" --screenshot "$work/s.png" >/dev/null 2>&1
start_total=$(total)
build_reads=$(statements | grep -c 'FROM "MENU"' || true)
build_calls=$(statements | awk -F '\t' '/FROM "MENU"/ { s += $1 } END { print s + 0 }')
echo "a start, everything: $start_total statements; reading the menu table: $build_calls ($build_reads kinds)"
statements | sed 's/^/    /' | cut -c1-160
reset
"$menudesk" --database "$url" --choose 8001 --screenshot "$work/s.png" >/dev/null 2>&1
choice_total=$(total)
echo "a start and one choice (8001, &Launcher): $choice_total statements: the choice $((choice_total - start_total))"
reset
"$menudesk" --database "$pool" --wait 10 --screenshot "$work/s.png" >/dev/null 2>&1
polls=$(statements | awk -F '\t' '/menudesk.changes/ { s += $1 } END { print s + 0 }')
poll_kinds=$(statements | grep -c 'menudesk.changes' || true)
echo "a pooled desktop idle 10 s: $polls reads of the change counters ($poll_kinds kind): one statement a poll, every 2 s"

echo
echo "== $pooled desktops through PgBouncer (pool of 20) on max_connections 100"
rm -f "$work"/p.*
started=$(now)
for i in $(seq 1 "$pooled"); do
  "$menudesk" --database "$pool" --wait 300 --screenshot "$work/p.$i.png" >"$work/p.$i.out" 2>"$work/p.$i.err" &
done
for _ in $(seq 1 4800); do
  ready=$(grep -l '"waiting"' "$work"/p.*.out 2>/dev/null | wc -l || true)
  [ "$ready" -ge "$pooled" ] && break
  sleep 0.05
done
echo "up: $ready/$pooled in $(( $(now) - started )) ms from the first spawn"
echo "pooler: $(grep -o 'kernel file descriptor limit.*' "$cluster/pgbouncer/pgbouncer.log" | head -1)"
echo "pooler refusals (accept failures, client limits) meanwhile: $(grep -ci 'accept() failed\|no more connections allowed\|too many open files' "$cluster/pgbouncer/pgbouncer.log" || true)"
server_conns=$(psql -Atq "$admin" -c "SELECT count(*) FROM pg_stat_activity WHERE datname = 'office'")
pss=0
for pid in $(jobs -p); do
  kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
  pss=$((pss + ${kb:-0}))
done
echo "server connections of the office database: $server_conns (the pool's; psql's own included)"
echo "memory: $((pss / 1024)) MiB PSS for $pooled desktops: $((pss / pooled)) KiB each"
sleep 2.5 # every desktop past its first poll
change
committed=$(now)
for _ in $(seq 1 200); do
  got=$(grep -l 'menu was rebuilt' "$work"/p.*.out 2>/dev/null | wc -l || true)
  [ "$got" -ge "$pooled" ] && break
  sleep 0.05
done
read -r first median last count < <(latencies "$committed" "$work"/p.*.out | summary)
echo "change seen: $count/$pooled; ms after the commit: first $first, median $median, last $last"
# Why any desktop did not: the first line it wrote on stderr.
for f in $(grep -L 'menu was rebuilt' "$work"/p.*.out 2>/dev/null | head -3); do
  echo "  not seen by ${f##*/}: $(head -c 300 "${f%.out}.err" | head -1)"
done
jobs -p | xargs -r kill 2>/dev/null || true
wait 2>/dev/null || true

echo
echo "== $direct desktops straight to a server of 100 connections (each stays 5 s)"
rm -f "$work"/d.*
started=$(now)
for i in $(seq 1 "$direct"); do
  "$menudesk" --database "$url" --wait 5 --screenshot "$work/d.$i.png" >"$work/d.$i.out" 2>"$work/d.$i.err" &
done
wait 2>/dev/null || true
bars=$(grep -l '"bar":\["' "$work"/d.*.out 2>/dev/null | wc -l || true)
retried=$(grep -l 'Trying again' "$work"/d.*.out 2>/dev/null | wc -l || true)
echo "with their menu: $bars/$direct; $retried of them refused first and retried; all done in $(( $(now) - started )) ms"

echo
echo "== $listening desktops straight to the server, listening"
rm -f "$work"/l.*
for i in $(seq 1 "$listening"); do
  "$menudesk" --database "$url" --wait 30 --screenshot "$work/l.$i.png" >"$work/l.$i.out" 2>"$work/l.$i.err" &
done
for _ in $(seq 1 1200); do
  ready=$(grep -l '"waiting"' "$work"/l.*.out 2>/dev/null | wc -l || true)
  [ "$ready" -ge "$listening" ] && break
  sleep 0.05
done
change
committed=$(now)
for _ in $(seq 1 100); do
  got=$(grep -l 'menu was rebuilt' "$work"/l.*.out 2>/dev/null | wc -l || true)
  [ "$got" -ge "$listening" ] && break
  sleep 0.05
done
read -r first median last count < <(latencies "$committed" "$work"/l.*.out | summary)
echo "change seen: $count/$listening; ms after the commit: first $first, median $median, last $last"
