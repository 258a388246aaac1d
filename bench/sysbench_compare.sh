#!/usr/bin/env bash
# Trelun against a private MariaDB from Debian under sysbench's OLTP
# workloads, in one run on one machine:
#   - installs what is missing (sysbench, mariadb-server, the build's tools);
#   - builds the programs (build/, as scripts/run does);
#   - makes a Trelun instance in a temporary folder, sized for the data, and
#     a MariaDB in its own data folder, each on a free port; MariaDB's buffer
#     pool is Trelun's block cache and its commits are synced
#     (innodb_flush_log_at_trx_commit=1), as Trelun's are (forceflushlog);
#   - prepares both with the same sysbench options (sysbench's defaults: its
#     prepare creates the secondary index k_1 after loading);
#   - runs each workload at each thread count, Trelun and MariaDB one after
#     the other, REPS pairs per case, and prints per case the median
#     transactions per second, the median 95th percentile latency, the ratio
#     Trelun/MariaDB, the errors sysbench ignored (1213 deadlocks, 1205 lock
#     waits, which it retries) and the reconnects, with the load average
#     before and after.
# A run that fails (sysbench exits non-zero) is counted and its first error
# line shown; the case's figures then come from the runs that ended normally.
#
# usage: bench/sysbench_compare.sh [--time S] [--reps N] [--threads "1 8"]
#            [--workloads "oltp_read_only ..."] [--tables N] [--table-size N]
#            [--cache-size MB] [--ps-mode auto|disable] [--build DIR] [--keep]
# Defaults: 60 s per run, 5 pairs, threads "1 8", the four workloads
# oltp_read_only oltp_write_only oltp_point_select oltp_insert, 4 tables of
# 100000 rows, a 1024 MB cache, statements as text (--ps-mode disable;
# auto: sysbench's own default, server-side prepared statements with
# binary rows). A quick check: --time 5 --reps 1.
# --build DIR takes the programs from an existing build folder (e.g. a
# Release one), building only its programs target, instead of build/.
# --keep leaves both servers' folders (their paths are printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

time_s=60
reps=5
threads_list="1 8"
workloads="oltp_read_only oltp_write_only oltp_point_select oltp_insert"
tables=4
table_size=100000
cache_mb=1024
ps_mode=disable
keep=0
build_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_s=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --threads) threads_list=$2; shift 2 ;;
    --workloads) workloads=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --table-size) table_size=$2; shift 2 ;;
    --cache-size) cache_mb=$2; shift 2 ;;
    --ps-mode) ps_mode=$2; shift 2 ;;
    --build) build_dir=$(cd "$2" && pwd); shift 2 ;;
    --keep) keep=1; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

"$root/scripts/setup" sysbench mariadb-server >&2
if [ -n "$build_dir" ]; then
  cmake --build "$build_dir" --target programs >/dev/null
  bin=$build_dir/bin
else
  "$root/scripts/build" --programs >/dev/null
  bin=$root/build/bin
fi

work=$(mktemp -d /tmp/trelun-sysbench-XXXXXX)
trelun_home=$work/trelun
maria_data=$work/mariadb
maria_pid=
log=$work/runs.log
: >"$log"

cleanup() {
  TRELUN_HOME=$trelun_home "$bin/trelun-config" stop "$trelun_home" >/dev/null 2>&1 || true
  if [ -n "$maria_pid" ] && kill -0 "$maria_pid" 2>/dev/null; then
    kill "$maria_pid"
    for _ in $(seq 1 600); do kill -0 "$maria_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ "$keep" = 1 ]; then
    echo "Kept: $work (run log: $log)" >&2
  else
    [ -d "$trelun_home" ] && "$bin/trelun-config" delete "$trelun_home" --yes >/dev/null 2>&1 || true
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# A TCP port nothing listens on, from $1 on, never one of the others given.
free_port() {
  local port=$1; shift
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || [[ " $* " == *" $port "* ]]; do
    port=$((port + 1))
  done
  echo "$port"
}

# --- Trelun: a new instance, both services, its data files, the database.
trelun_port=$(free_port 13306)
trelun_native=$(free_port 13310 "$trelun_port")
# Room for the rows and their keys (about 250 bytes a row and the index
# k_1 beside the primary key), twice over, and at least 256 MB.
data_mb=$((tables * table_size * 250 / 1048576 * 2 + 256))
echo "Trelun instance in $trelun_home (MySQL port $trelun_port, $data_mb MB table file)" >&2
"$bin/trelun-config" create "$trelun_home" --name Trelun --preset single --cache-size "$cache_mb" \
  --table-size "$data_mb" --index-size "$data_mb" --mysql-port "$trelun_port" --port "$trelun_native" \
  --yes >/dev/null
TRELUN_HOME=$trelun_home "$bin/trelun-config" start "$trelun_home" >&2
trelun_password=$(head -n 1 "$trelun_home/root-password")
MYSQL_PWD=$trelun_password mariadb --no-defaults -h127.0.0.1 -P"$trelun_port" -uroot \
  <"$trelun_home/data-files.sql"
MYSQL_PWD=$trelun_password mariadb --no-defaults -h127.0.0.1 -P"$trelun_port" -uroot -e "CREATE DATABASE sbtest"

# --- MariaDB: its own data folder, socket and port; root over the socket,
# user sbtest over TCP.
maria_port=$(free_port 13406 "$trelun_port" "$trelun_native")
maria_socket=$work/mariadb.sock
echo "MariaDB in $maria_data (port $maria_port, buffer pool $cache_mb MB)" >&2
mariadb-install-db --no-defaults --datadir="$maria_data" --user="$(id -un)" \
  --auth-root-authentication-method=socket >"$work/mariadb-install.log" 2>&1
mariadbd --no-defaults --datadir="$maria_data" --user="$(id -un)" --port="$maria_port" --bind-address=127.0.0.1 \
  --socket="$maria_socket" --pid-file="$work/mariadb.pid" --log-error="$work/mariadb.err" \
  --innodb-buffer-pool-size="${cache_mb}M" --innodb-flush-log-at-trx-commit=1 --skip-log-bin \
  --max-connections=200 &
maria_pid=$!
for _ in $(seq 1 600); do
  mariadb --no-defaults --socket="$maria_socket" -uroot -e "SELECT 1" >/dev/null 2>&1 && break
  kill -0 "$maria_pid" 2>/dev/null || { echo "MariaDB ended at start: see $work/mariadb.err" >&2; keep=1; exit 1; }
  sleep 0.1
done
mariadb --no-defaults --socket="$maria_socket" -uroot -e \
  "CREATE DATABASE sbtest; CREATE USER sbtest@'127.0.0.1' IDENTIFIED BY 'sbtest';
   GRANT ALL ON sbtest.* TO sbtest@'127.0.0.1'"

trelun_options=(--mysql-host=127.0.0.1 --mysql-port="$trelun_port" --mysql-user=root
  --mysql-password="$trelun_password")
maria_options=(--mysql-host=127.0.0.1 --mysql-port="$maria_port" --mysql-user=sbtest --mysql-password=sbtest)
common=(--db-driver=mysql --mysql-db=sbtest --tables="$tables" --table-size="$table_size" --db-ps-mode="$ps_mode")

# One sysbench command against one server; its output goes to the run log
# and to $run_output. Returns sysbench's status.
run_output=
sysbench_on() {
  local server=$1; shift
  local -a options
  if [ "$server" = trelun ]; then options=("${trelun_options[@]}"); else options=("${maria_options[@]}"); fi
  local status=0
  run_output=$(sysbench "$@" "${common[@]}" "${options[@]}" 2>&1) || status=$?
  { echo "=== $server: sysbench $* (status $status)"; echo "$run_output"; } >>"$log"
  return $status
}

# The numbers of a space-separated list, one a line (none: nothing).
values() { tr ' ' '\n' <<<"$1" | grep . || true; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*$1 *\([0-9.]*\).*/\1/p" <<<"$run_output" | awk 'NR == 1'; }
# The first error line of the last run, cut short (a failed INSERT quotes
# all its rows).
first_error() { { grep -m1 -iE 'error|fatal' <<<"$run_output" || tail -n 1 <<<"$run_output"; } | cut -c1-240; }

# Both get the same rows; oltp_insert adds to them, so every workload runs on
# what the runs before it left, on both alike.
prepare_failed=()
for server in trelun mariadb; do
  echo "Preparing $server ($tables tables of $table_size rows)" >&2
  if ! sysbench_on "$server" oltp_read_only prepare; then
    prepare_failed+=("$server")
    echo "  prepare failed on $server: $(first_error)" >&2
  fi
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
results=()
for workload in $workloads; do
  for threads in $threads_list; do
    declare -A tps=() p95=() ignored=() reconnects=() failed=()
    for rep in $(seq 1 "$reps"); do
      for server in trelun mariadb; do
        echo "$workload, $threads threads, pair $rep/$reps: $server" >&2
        if sysbench_on "$server" "$workload" run --threads="$threads" --time="$time_s" --report-interval=0; then
          tps[$server]+="$(sed -n 's/.*transactions: *[0-9]* *(\([0-9.]*\) per sec.*/\1/p' <<<"$run_output") "
          p95[$server]+="$(field '95th percentile:') "
          ignored[$server]+="$(sed -n 's/.*ignored errors: *\([0-9]*\).*/\1/p' <<<"$run_output") "
          reconnects[$server]+="$(sed -n 's/.*reconnects: *\([0-9]*\).*/\1/p' <<<"$run_output") "
        else
          failed[$server]=$(( ${failed[$server]:-0} + 1 ))
          echo "  failed: $(first_error)" >&2
        fi
      done
    done
    line="$workload $threads"
    for server in trelun mariadb; do
      line+=" $(values "${tps[$server]:-}" | median)"
      line+=" $(values "${p95[$server]:-}" | median)"
      line+=" $(values "${ignored[$server]:-}" | awk '{ s += $1 } END { print s + 0 }')"
      line+=" $(values "${reconnects[$server]:-}" | awk '{ s += $1 } END { print s + 0 }')"
      line+=" ${failed[$server]:-0}"
    done
    results+=("$line")
    unset tps p95 ignored reconnects failed
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "sysbench $(sysbench --version | cut -d' ' -f2), $time_s s per run, median of $reps, $tables tables x $table_size rows,"
echo "--db-ps-mode=$ps_mode; MariaDB $(mariadbd --version | sed -n 's/.*Ver \([^ ]*\).*/\1/p'); cache $cache_mb MB"
[ ${#prepare_failed[@]} -eq 0 ] || echo "prepare failed on: ${prepare_failed[*]} (see $log)"
printf '%-18s %3s | %10s %8s %5s %4s %4s | %10s %8s %5s %4s %4s | %6s\n' workload thr \
  "Trelun tps" "p95 ms" ign rec fail "Maria tps" "p95 ms" ign rec fail ratio
for line in "${results[@]}"; do
  read -r w t ttps tp95 tign trec tfail mtps mp95 mign mrec mfail <<<"$line"
  ratio=$(awk -v a="$ttps" -v b="$mtps" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }')
  printf '%-18s %3s | %10s %8s %5s %4s %4s | %10s %8s %5s %4s %4s | %6s\n' "$w" "$t" \
    "$ttps" "$tp95" "$tign" "$trec" "$tfail" "$mtps" "$mp95" "$mign" "$mrec" "$mfail" "$ratio"
done
echo "load average before: $load_before, after: $load_after"
