#!/usr/bin/env bash
# Two builds of Trelun against each other under sysbench, in one run on one
# machine: a baseline build's programs and a subject build's programs, each
# in its own new instance (in /dev/shm with --tmpfs, so that the disk's
# sync times do not drown the difference), both prepared alike and run in
# turns, baseline first, REPS pairs per case. Prints per case the median
# transactions per second of each and the ratio subject/baseline, and the
# idle CPU time per second of each build's two services (TrelunStorage,
# TrelunService; measured after the prepare and again after the runs), with
# the load average before and after.
#
# usage: bench/sysbench_builds.sh --base BIN --subject BIN [--time S] [--reps N]
#            [--threads "1 8"] [--workloads "oltp_insert ..."] [--tables N]
#            [--table-size N] [--cache-size MB] [--ps-mode auto|disable]
#            [--idle S] [--tmpfs] [--keep] [--port P]
# BIN: a build's bin/ folder (TrelunStorage, TrelunService, trelun-config).
# Defaults: 20 s per run, 5 pairs, threads "1 8", oltp_insert
# oltp_update_index oltp_point_select, 4 tables of 10000 rows, a 256 MB
# cache, --ps-mode auto, 10 s idle; the instances' ports are the first
# free ones from P on (23306).
set -euo pipefail

base_bin=
subject_bin=
time_s=20
reps=5
threads_list="1 8"
workloads="oltp_insert oltp_update_index oltp_point_select"
tables=4
table_size=10000
cache_mb=256
ps_mode=auto
idle_s=10
tmpfs=0
keep=0
first_port=23306
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base_bin=$2; shift 2 ;;
    --subject) subject_bin=$2; shift 2 ;;
    --time) time_s=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --threads) threads_list=$2; shift 2 ;;
    --workloads) workloads=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --table-size) table_size=$2; shift 2 ;;
    --cache-size) cache_mb=$2; shift 2 ;;
    --ps-mode) ps_mode=$2; shift 2 ;;
    --idle) idle_s=$2; shift 2 ;;
    --tmpfs) tmpfs=1; shift ;;
    --keep) keep=1; shift ;;
    --port) first_port=$2; shift 2 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
if [ -z "$base_bin" ] || [ -z "$subject_bin" ]; then
  echo "--base and --subject are required" >&2
  exit 2
fi

if [ "$tmpfs" = 1 ]; then work=$(mktemp -d /dev/shm/trelun-builds-XXXXXX); else work=$(mktemp -d /tmp/trelun-builds-XXXXXX); fi
log=$work/runs.log
: >"$log"
declare -A bin=([base]=$base_bin [subject]=$subject_bin)
declare -A home=([base]=$work/base [subject]=$work/subject)
declare -A port=() password=()

cleanup() {
  for build in base subject; do
    if [ -d "${home[$build]}" ]; then
      TRELUN_HOME=${home[$build]} "${bin[$build]}/trelun-config" stop "${home[$build]}" >/dev/null 2>&1 || true
      if [ "$keep" = 0 ]; then "${bin[$build]}/trelun-config" delete "${home[$build]}" --yes >/dev/null 2>&1 || true; fi
    fi
  done
  if [ "$keep" = 1 ]; then echo "Kept: $work (run log: $log)" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() {
  local p=$1; shift
  while (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || [[ " $* " == *" $p "* ]]; do p=$((p + 1)); done
  echo "$p"
}

data_mb=$((tables * table_size * 250 / 1048576 * 2 + 256))
taken=()
for build in base subject; do
  port[$build]=$(free_port "$first_port" "${taken[@]}"); taken+=("${port[$build]}")
  native=$(free_port $((first_port + 4)) "${taken[@]}"); taken+=("$native")
  "${bin[$build]}/trelun-config" create "${home[$build]}" --name Trelun --preset single --cache-size "$cache_mb" \
    --table-size "$data_mb" --index-size "$data_mb" --mysql-port "${port[$build]}" --port "$native" --yes >/dev/null
  TRELUN_HOME=${home[$build]} "${bin[$build]}/trelun-config" start "${home[$build]}" >/dev/null
  password[$build]=$(head -n 1 "${home[$build]}/root-password")
  MYSQL_PWD=${password[$build]} mariadb --no-defaults -h127.0.0.1 -P"${port[$build]}" -uroot \
    <"${home[$build]}/data-files.sql"
  MYSQL_PWD=${password[$build]} mariadb --no-defaults -h127.0.0.1 -P"${port[$build]}" -uroot -e "CREATE DATABASE sbtest"
done

run_output=
sysbench_on() {
  local build=$1; shift
  local status=0
  run_output=$(sysbench "$@" --db-driver=mysql --mysql-db=sbtest --tables="$tables" --table-size="$table_size" \
    --db-ps-mode="$ps_mode" --mysql-host=127.0.0.1 --mysql-port="${port[$build]}" --mysql-user=root \
    --mysql-password="${password[$build]}" 2>&1) || status=$?
  { echo "=== $build: sysbench $* (status $status)"; echo "$run_output"; } >>"$log"
  return $status
}

# CPU milliseconds per second of a build's two services over $idle_s s.
service_pids() { pgrep -u "$(id -u)" -f "${bin[$1]}/Trelun(Storage|Service)" | tr '\n' ' '; }
cpu_ticks() { local t=0; for p in $1; do t=$((t + $(awk '{ print $14 + $15 }' "/proc/$p/stat"))); done; echo "$t"; }
idle_cpu() {
  local -A before=() pids=()
  for build in base subject; do pids[$build]=$(service_pids "$build"); before[$build]=$(cpu_ticks "${pids[$build]}"); done
  sleep "$idle_s"
  local hz; hz=$(getconf CLK_TCK)
  for build in base subject; do
    local after; after=$(cpu_ticks "${pids[$build]}")
    echo "$build $(( (after - before[$build]) * 1000 / hz / idle_s ))"
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for build in base subject; do
  echo "Preparing $build" >&2
  sysbench_on "$build" oltp_read_only prepare >/dev/null || { echo "prepare failed on $build" >&2; exit 1; }
done
idle_first=$(idle_cpu)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
results=()
for workload in $workloads; do
  for threads in $threads_list; do
    declare -A tps=() failed=()
    for rep in $(seq 1 "$reps"); do
      for build in base subject; do
        echo "$workload, $threads threads, pair $rep/$reps: $build" >&2
        if sysbench_on "$build" "$workload" run --threads="$threads" --time="$time_s" --report-interval=0; then
          tps[$build]+="$(sed -n 's/.*transactions: *[0-9]* *(\([0-9.]*\) per sec.*/\1/p' <<<"$run_output") "
        else
          failed[$build]=$(( ${failed[$build]:-0} + 1 ))
        fi
      done
    done
    b=$(tr ' ' '\n' <<<"${tps[base]:-}" | grep . | median)
    s=$(tr ' ' '\n' <<<"${tps[subject]:-}" | grep . | median)
    ratio=$(awk -v b="$b" -v s="$s" 'BEGIN { if (b > 0) printf "%.2f", s / b; else print "-" }')
    results+=("$workload $threads $b $s $ratio ${failed[base]:-0} ${failed[subject]:-0} [${tps[base]:-}] [${tps[subject]:-}]")
    unset tps failed
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
idle_last=$(idle_cpu)

echo
echo "sysbench $(sysbench --version | cut -d' ' -f2), $time_s s per run, median of $reps pairs, $tables tables x $table_size rows,"
echo "ps-mode $ps_mode, instances in $( [ "$tmpfs" = 1 ] && echo tmpfs || echo /tmp ); load average $load_before -> $load_after"
printf '%-20s %7s %12s %12s %7s %s\n' workload threads base_tps subject_tps ratio "failed(base subject) all tps"
for line in "${results[@]}"; do
  read -r w t b s r fb fs rest <<<"$line"
  printf '%-20s %7s %12s %12s %7s %s %s %s\n' "$w" "$t" "$b" "$s" "$r" "$fb" "$fs" "$rest"
done
echo "idle CPU ms per second of both services (after prepare): $(tr '\n' ' ' <<<"$idle_first")"
echo "idle CPU ms per second of both services (after the runs): $(tr '\n' ' ' <<<"$idle_last")"
