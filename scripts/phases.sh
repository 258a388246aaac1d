# Sourced by the scripts: runs named steps and prints the time each took.
#   phase NAME COMMAND...   runs COMMAND; prints "== NAME" before it and its
#                           time after; a failing step stops the script with
#                           its name and status
#   phases_done             prints every step's time and the total

phases_started=$SECONDS
phases_summary=()

phase() {
  local name=$1
  shift
  local started=$SECONDS
  echo "== $name" >&2
  local status=0
  "$@" || status=$?
  local took=$((SECONDS - started))
  phases_summary+=("$(printf '%5d s  %s' "$took" "$name")")
  if [ "$status" -ne 0 ]; then
    echo "== FAILED after ${took} s (exit $status): $name" >&2
    exit "$status"
  fi
  echo "== done in ${took} s: $name" >&2
}

phases_done() {
  echo "== time of each step" >&2
  printf '%s\n' "${phases_summary[@]}" >&2
  printf '%5d s  total\n' "$((SECONDS - phases_started))" >&2
}
