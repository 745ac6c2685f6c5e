# quietly COMMAND...: runs the command with its output kept aside; prints
# that output only when the command fails, and fails with its status.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" > "$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}
