#!/bin/sh
# Writes the man pages of the vexo tool into DIR from its own help texts:
# vexo(1) from vexo --help, and vexo-COMMAND(1) from vexo help COMMAND for
# every command vexo --help lists, so that the pages never drift from the
# tool.
# usage: scripts/man-pages.sh VEXO DIR VERSION
#        scripts/man-pages.sh --commands VEXO   (the commands that get a page)
set -eu

# The commands of vexo --help: the first word of each entry of its command
# list, once each, without help itself.
commands() {
  "$vexo" --help | awk '/^commands:/ { on = 1; next } /^[^ ]/ { on = 0 }
    on && /^  [a-z]/ && $1 != "help" && !seen[$1]++ { print $1 }'
}

if [ "$1" = --commands ]; then
  vexo=$2
  commands
  exit
fi
vexo=$1
dir=$2
version=$3

# Text as it is, set in no-fill mode: backslashes and leading control
# characters escaped.
verbatim() {
  echo '.nf'
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  echo '.fi'
}

# header NAME SUMMARY
header() {
  upper=$(echo "$1" | tr '[:lower:]' '[:upper:]')
  printf '.TH %s 1 "" "vexo %s" "User Commands"\n.SH NAME\n%s \\- %s\n' \
    "$upper" "$version" "$(echo "$1" | sed 's/-/\\-/g')" "$2"
}

mkdir -p "$dir"
rm -f "$dir"/vexo*.1
list=$(commands)
{
  header vexo "the VEXO command-line container and toolbox"
  echo '.SH SYNOPSIS'
  "$vexo" --help | verbatim
  echo '.SH SEE ALSO'
  for command in $list; do printf '.BR vexo\\-%s (1)\n' "$command"; done
} > "$dir/vexo.1.tmp"
mv "$dir/vexo.1.tmp" "$dir/vexo.1"
for command in $list; do
  {
    header "vexo-$command" "the $command command of vexo(1)"
    echo '.SH SYNOPSIS'
    "$vexo" help "$command" | verbatim
    echo '.SH SEE ALSO'
    echo '.BR vexo (1)'
  } > "$dir/vexo-$command.1"
done
