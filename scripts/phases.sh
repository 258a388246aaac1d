# Sourced by the scripts: runs named steps and prints the time each took.
#   phase NAME COMMAND...   runs COMMAND; prints "== NAME" before it and its
#                           time (wall clock, and the CPU time its processes
#                           took: user + system) after; a failing step stops
#                           the script with its name and status
#   phases_done             prints every step's time and the total

phases_started=$SECONDS
phases_summary=()

# The CPU seconds (user + system) of every waited-for child so far, in
# children_cpu_seconds. `times` runs in this shell, not in a subshell,
# which would count only its own children.
children_cpu() {
  local file
  file=$(mktemp)
  times >"$file"
  children_cpu_seconds=$(tail -n 1 "$file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } printf "%d\n", t }')
  rm -f "$file"
}

phase() {
  local name=$1
  shift
  local started=$SECONDS
  children_cpu
  local cpu_before=$children_cpu_seconds
  echo "== $name" >&2
  local status=0
  "$@" || status=$?
  local took=$((SECONDS - started))
  children_cpu
  local cpu=$((children_cpu_seconds - cpu_before))
  phases_summary+=("$(printf '%5d s  %6d CPU s  %s' "$took" "$cpu" "$name")")
  if [ "$status" -ne 0 ]; then
    echo "== FAILED after ${took} s (exit $status): $name" >&2
    exit "$status"
  fi
  echo "== done in ${took} s (CPU ${cpu} s): $name" >&2
}

phases_done() {
  echo "== time of each step" >&2
  printf '%s\n' "${phases_summary[@]}" >&2
  printf '%5d s  total\n' "$((SECONDS - phases_started))" >&2
}
