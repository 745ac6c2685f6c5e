#!/usr/bin/env bash
# Fails when a message id that include/vexo/messages.h names is written as a
# raw number in a source, build or script file or in the design notes: code
# and notes say VX_MSG_... instead.
# The generated header and the message tables (*.strings) are where the
# numbers live. A line that says "not a message id" is left alone, for a
# number that only happens to equal one.
#
# usage: scripts/check-message-names.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
header=include/vexo/messages.h
ids=$(sed -n 's/^  VX_MSG_[A-Z0-9_]* = \([0-9]*\),.*/\1/p' "$header" | sort -u | paste -sd'|')
[ -n "$ids" ] || { echo "no message ids in $header"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$(find . -path ./build -prune -o -type f -print | sed 's|^\./||')
fi
found=$(printf '%s\n' "$files" |
  grep -E '\.(c|cc|cpp|h|hpp|m|mm|cmake|sh|py)$|(^|/)CMakeLists\.txt$|^docs/design\.md$' |
  grep -vxF "$header" |
  while read -r file; do [ -f "$file" ] && printf '%s\0' "$file"; done |
  xargs -0r grep -nHE "(^|[^0-9A-Za-z_])($ids)[uUlL]*([^0-9A-Za-z_]|$)" |
  grep -v 'not a message id' || true)
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "raw message numbers above: use the names of $header" \
    "(the rule that names them is in its comment)"
  exit 1
fi
echo "no raw message numbers"
