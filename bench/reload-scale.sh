#!/usr/bin/env bash
# Live reload at scale: N scripted desktops on one PostgreSQL server, one import-like
# transaction that replaces the menu table's rows, and the time until every desktop
# has rebuilt its bar (each prints the moment it did), with the server's connections.
#
#   bench/reload-scale.sh [BUILD_DIR] [N...]      default: build 1 10 50
#
# Starts its own throw-away server (scripts/pg-test-server); needs psql.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 10 50)
menudesk="$build/app/menudesk"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

if [ -z "${MENUDESK_TEST_PG_URL:-}" ]; then
  exec scripts/pg-test-server run "$0" "$build" "${counts[@]}"
fi
url=${MENUDESK_TEST_PG_URL%/*}/reload_scale
psql -q "$MENUDESK_TEST_PG_URL" -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS reload_scale" -c "CREATE DATABASE reload_scale"
sed 's/ REAL/ double precision/' app/sample/tables.sql | psql -q "$url"
"$menudesk" import --server-setup --database "$url" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"; jobs -p | xargs -r kill 2>/dev/null || true' EXIT
now() { date +%s%3N; }

printf '%-9s %-12s %-14s %-14s %-14s %s\n' desktops connections "first ms" "median ms" "last ms" "rebuilt"
for n in "${counts[@]}"; do
  rm -f "$work"/out.*
  for i in $(seq 1 "$n"); do
    "$menudesk" --database "$url" --wait 20 --screenshot "$work/shot.$i.png" >"$work/out.$i" 2>"$work/err.$i" &
  done
  # Every desktop up, its bar built and listening.
  for _ in $(seq 1 600); do
    ready=$(grep -l '"waiting"' "$work"/out.* 2>/dev/null | wc -l || true)
    [ "$ready" -ge "$n" ] && break
    sleep 0.05
  done
  connections=$(psql -Atq "$url" -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'menudesk'")
  # As import does: every row replaced in one transaction; the notice goes at commit.
  psql -q "$url" -c "BEGIN;
    CREATE TEMP TABLE changed AS SELECT * FROM \"MENU\";
    UPDATE changed SET \"Accelerator keys\" = 'F' || (random() * 9)::int WHERE \"Item\" = '&Launcher';
    DELETE FROM \"MENU\";
    INSERT INTO \"MENU\" SELECT * FROM changed;
    COMMIT;"
  committed=$(now)
  for _ in $(seq 1 100); do
    done_count=$(grep -l 'menu was rebuilt' "$work"/out.* 2>/dev/null | wc -l || true)
    [ "$done_count" -ge "$n" ] && break
    sleep 0.05
  done
  times=$(grep -h 'menu was rebuilt' "$work"/out.* | sed 's/.*"ms":\([0-9]*\).*/\1/' | awk -v c="$committed" '{ print $1 - c }' | sort -n || true)
  count=$(echo "$times" | grep -c . || true)
  first=$(echo "$times" | head -1)
  last=$(echo "$times" | tail -1)
  median=$(echo "$times" | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }')
  printf '%-9s %-12s %-14s %-14s %-14s %s\n' "$n" "$connections" "$first" "$median" "$last" "$count/$n"
  jobs -p | xargs -r kill 2>/dev/null || true
  wait 2>/dev/null || true
done
echo "(ms after the import's commit returned; each desktop keeps one connection)"
