#!/bin/sh
# Writes the man pages of the vexo tool into DIR from its own help texts:
# vexo(1) from vexo --help, and vexo-COMMAND(1) from vexo help COMMAND for
# every command vexo --help lists, so that the pages never drift from the
# tool. A command's help is read as usage lines (SYNOPSIS), then option lines
# (those that begin with a dash, and the deeper lines under them: OPTIONS)
# and the rest (DESCRIPTION). The environment comes from the README's table,
# the one-line summaries and the examples from the tables below.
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
readme=$(dirname "$0")/../README.md

# summary COMMAND: what the command does, for NAME and DESCRIPTION.
summary() {
  case $1 in
    classes) echo "print the class tree of the kernel library and of its class libraries" ;;
    convert) echo "convert a BMP or PNG image through a raw image" ;;
    doc) echo "list, split and merge TIFF documents" ;;
    errors) echo "print the kernel's message table, or a message file's" ;;
    ocr) echo "print the text of a TIFF page or of a region of it" ;;
    print) echo "print an image or a TIFF page through the display engine" ;;
    printers) echo "list the print service's printers" ;;
    protocols) echo "import, export and list the protocol table of the registry" ;;
    props) echo "print the properties a persisted collection stream holds" ;;
    reduce) echo "reduce a BMP or PNG image to 1, 4 or 8 bits per pixel" ;;
    scan) echo "scan pages into a TIFF file" ;;
    table) echo "list and edit the class location tables" ;;
    tags) echo "list and edit the tags of a TIFF file" ;;
    versions) echo "run a version check on a library" ;;
    view) echo "show a page of a TIFF file through the display engine" ;;
    *) echo "the $1 command of vexo" ;;
  esac
}

# examples COMMAND: command lines, each followed by what it does.
examples() {
  case $1 in
    classes) printf '%s\n' 'vexo classes --methods Baron' 'the instance methods of Baron' ;;
    convert) printf '%s\n' 'vexo convert in.png out.bmp --bits 8' 'an 8-bit BMP copy of a PNG image' ;;
    doc) printf '%s\n' 'vexo doc letter.tif --split pages' 'one TIFF file a page in pages/' ;;
    errors) printf '%s\n' 'vexo errors' 'the kernel message table' ;;
    ocr) printf '%s\n' 'vexo ocr letter.tif --page 2' 'the text of the second page' ;;
    print) printf '%s\n' 'vexo print letter.tif --page 1' 'the first page on the default printer' ;;
    printers) printf '%s\n' 'vexo printers' 'the printers and the default' ;;
    protocols) printf '%s\n' 'vexo protocols import share/vexo/protocols.ini' 'the protocols the engines offer, into the registry' ;;
    props) printf '%s\n' 'vexo props saved.bin' 'each property the stream holds' ;;
    reduce) printf '%s\n' 'vexo reduce photo.png photo-1.png --bits 1 --dither ordered' 'a dithered bilevel copy' ;;
    scan) printf '%s\n' 'vexo scan --list' 'the scanners SANE sees' ;;
    table) printf '%s\n' 'vexo table insert Thermo THERMO.DLL' 'class Thermo, found in libthermo.so, for every later program of this user' \
      'vexo table list --user' "the user's own records" ;;
    tags) printf '%s\n' 'vexo tags letter.tif' 'the directories of a TIFF file and their tags' ;;
    versions) printf '%s\n' 'vexo versions VEXO32.DLL' 'the version check of the kernel library' ;;
    view) printf '%s\n' 'vexo view samples/letter.tif --zoom 25 --gray -o letter.png' 'the first page at a quarter of its size, in greys' ;;
    *) printf '%s\n' "vexo help $1" 'the usage of the command' ;;
  esac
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

# part SYNOPSIS|OPTIONS|DESCRIPTION < HELP: that part of a help text.
part() {
  awk -v want="$1" '
    NR == 1 || (state == "SYNOPSIS" && /^    / && !/^ *-/) { state = "SYNOPSIS" }
    NR > 1 && state == "SYNOPSIS" && !(/^    / && !/^ *-/) { state = "DESCRIPTION" }
    state != "SYNOPSIS" && /^ *-/ { state = "OPTIONS" }
    state == "OPTIONS" && !/^ *-/ && !/^     / { state = "DESCRIPTION" }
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
the Windows directory (VEXO_WINDIR): VEXO.INI, read once and removed at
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

# examples_section COMMAND
examples_section() {
  echo '.SH EXAMPLES'
  examples "$1" | while IFS= read -r line && IFS= read -r what; do
    printf '.TP\n.B %s\n%s\n' "$(echo "$line" | escaped)" "$(echo "$what" | escaped)"
  done
}

mkdir -p "$dir"
rm -f "$dir"/vexo*.1
list=$(commands)
help=$("$vexo" --help)
{
  header vexo "the VEXO command-line container and toolbox"
  echo '.SH SYNOPSIS'
  printf '%s\n' "$help" | sed -n '1p' | verbatim
  echo '.SH DESCRIPTION'
  echo 'vexo runs the commands below over the VEXO kernel library and its engines.'
  printf '%s\n' "$help" | sed -n '/^commands:/,/^options:/p' | sed '$d' | verbatim
  echo '.SH OPTIONS'
  printf '%s\n' "$help" | sed -n '/^options:/,$p' | sed '1d' | verbatim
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
    printf 'vexo %s: %s.\n' "$command" "$(summary "$command" | escaped)"
    description=$(printf '%s\n' "$text" | part DESCRIPTION)
    [ -z "$description" ] || printf '%s\n' "$description" | verbatim
    echo '.SH OPTIONS'
    options=$(printf '%s\n' "$text" | part OPTIONS)
    printf '%s\n' "$options" | sed '/^$/d' | { cat; echo '  --help  show this usage'; } | verbatim
    common
    examples_section "$command"
    echo '.SH SEE ALSO'
    echo '.BR vexo (1)'
  } > "$dir/vexo-$command.1"
done
