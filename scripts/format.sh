#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format (.clang-format):
#   scripts/format.sh [--check] [TREE]
# --check changes nothing: it names each file that is not formatted and
# fails. Generated files stay as their generator writes them.
set -euo pipefail
check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
cd "${1:-$(dirname "$0")/..}"
# The tracked sources; outside a git checkout, those under the tree's folders.
sources() {
  git ls-files '*.c' '*.cpp' '*.h' '*.hpp' '*.m' 2>/dev/null ||
    find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \
      -o -name '*.hpp' -o -name '*.m' \) -print | sed 's|^\./||'
}
mapfile -t files < <(sources | grep -v -e '^include/vexo/messages\.h$' -e '^fuzz/corpus/')
if [[ $check -eq 0 ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (scripts/format.sh formats it)"
    unformatted=1
  fi
done
exit $unformatted
