#!/bin/sh
# Writes the man pages of the vexo tool into DIR from its own help texts:
# vexo(1) from vexo --help, and vexo-COMMAND(1) from vexo help COMMAND for
# every command vexo --help lists, so that the pages never drift from the
# tool's command table. A command's help is its usage lines (SYNOPSIS), what
# it does and its description (DESCRIPTION), then the sections "options:"
# (OPTIONS) and "examples:" (EXAMPLES); the summary of vexo --help gives
# NAME. The environment comes from the README's table.
# usage: scripts/man-pages.sh VEXO DIR VERSION
#        scripts/man-pages.sh --commands VEXO   (the commands that get a page)
set -eu

# The commands of vexo --help: the first word of each entry of its command
# list, without help itself.
commands() {
  "$vexo" --help | awk '/^commands:/ { on = 1; next } /^[^ ]/ { on = 0 }
    on && /^  [a-z]/ && $1 != "help" { print $1 }'
}

if [ "$1" = --commands ]; then
  vexo=$2
  commands
  exit
fi
vexo=$1
dir=$2
version=$3
readme=$(dirname "$0")/../README.md

# summary COMMAND: what the command does, for NAME.
summary() {
  "$vexo" --help | awk -v name="$1" '/^commands:/ { on = 1; next } /^[^ ]/ { on = 0 }
    on && $1 == name { sub(/^ *[^ ]+ +/, ""); print }'
}

# Text as it is, set in no-fill mode: backslashes and leading control
# characters escaped.
verbatim() {
  echo '.nf'
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  echo '.fi'
}

# Escapes a line of running text.
escaped() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# header NAME SUMMARY
header() {
  upper=$(echo "$1" | tr '[:lower:]' '[:upper:]')
  printf '.TH %s 1 "" "vexo %s" "User Commands"\n.SH NAME\n%s \\- %s\n' \
    "$upper" "$version" "$(echo "$1" | sed 's/-/\\-/g')" "$(echo "$2" | escaped)"
}

# part SYNOPSIS|DESCRIPTION|OPTIONS|EXAMPLES < HELP: that part of a help
# text, without the "usage:" before the command lines.
part() {
  awk -v want="$1" '
    NR == 1 { state = "SYNOPSIS" }
    state == "SYNOPSIS" && /^$/ { state = "DESCRIPTION"; next }
    /^options:$/ { state = "OPTIONS"; next }
    /^examples:$/ { state = "EXAMPLES"; next }
    state == "SYNOPSIS" { sub(/^(usage:|      ) /, "") }
    state == want { print }' | sed -e '/./,$!d' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'
}

# The README's environment table as tagged paragraphs.
environment() {
  sed -n '/^## Environment/,/^## /p' "$readme" | grep '^| `' | while IFS='|' read -r _ name meaning default _; do
    name=$(echo "$name" | tr -d '` ')
    printf '.TP\n.B %s\n%s (default: %s)\n' "$name" "$(echo "$meaning" | sed 's/^ *//;s/ *$//' | tr -d '`' | escaped)" \
      "$(echo "$default" | sed 's/^ *//;s/ *$//' | tr -d '`' | escaped)"
  done
}

# The sections every page shares.
common() {
  cat <<'EOF'
.SH EXIT STATUS
.TP
.B 0
success
.TP
.B 1
the work failed: an input could not be read, an output written, or an
operation of the library failed (standard error says which and why)
.TP
.B 2
the command line is not one the usage allows
.SH ENVIRONMENT
EOF
  environment
  cat <<'EOF'
.SH FILES
.TP
.I ~/.config/vexo/
the configuration folder (VEXO_WINDIR): VEXO.INI, read once and removed at
start\-up; registry.db, the registry store; classes.table, the user's class
location table
.TP
.I LIBDIR/vexo/
the engines (class libraries) of the installation and its classes.table,
merged for every user
.TP
.I share/vexo/protocols.ini
the protocols of the shipped engines
EOF
}

# examples_section < HELP: each command line of "examples:" with what it
# does.
examples_section() {
  echo '.SH EXAMPLES'
  part EXAMPLES | while IFS= read -r line && IFS= read -r what; do
    printf '.TP\n.B %s\n%s\n' "$(echo "$line" | sed 's/^ *//' | escaped)" "$(echo "$what" | sed 's/^ *//' | escaped)"
  done
}

mkdir -p "$dir"
rm -f "$dir"/vexo*.1
list=$(commands)
help=$("$vexo" --help)
{
  header vexo "the VEXO command-line container and toolbox"
  echo '.SH SYNOPSIS'
  printf '%s\n' "$help" | part SYNOPSIS | verbatim
  echo '.SH DESCRIPTION'
  echo 'vexo runs the commands below over the VEXO kernel library and its engines.'
  printf '%s\n' "$help" | part DESCRIPTION | verbatim
  echo '.SH OPTIONS'
  printf '%s\n' "$help" | part OPTIONS | verbatim
  common
  echo '.SH EXAMPLES'
  printf '.TP\n.B vexo help table\nthe usage of vexo table\n'
  echo '.SH SEE ALSO'
  for command in $list; do printf '.BR vexo\\-%s (1)\n' "$command"; done
} > "$dir/vexo.1.tmp"
mv "$dir/vexo.1.tmp" "$dir/vexo.1"
for command in $list; do
  text=$("$vexo" help "$command")
  {
    header "vexo-$command" "$(summary "$command")"
    echo '.SH SYNOPSIS'
    printf '%s\n' "$text" | part SYNOPSIS | verbatim
    echo '.SH DESCRIPTION'
    printf '%s\n' "$text" | part DESCRIPTION | verbatim
    echo '.SH OPTIONS'
    printf '%s\n' "$text" | part OPTIONS | verbatim
    common
    printf '%s\n' "$text" | examples_section
    echo '.SH SEE ALSO'
    echo '.BR vexo (1)'
  } > "$dir/vexo-$command.1"
done
