#!/bin/sh
# The reference of every class's methods, from the reference files that sit
# beside the method tables (FOLDER/methods.ref) and the environment's
# (platform/environment.ref). One source, three outputs:
#   scripts/reference.sh cpp ROOT FILE          the C++ table vexo prints
#   scripts/reference.sh markdown ROOT DIR      docs/reference/: a page a folder
#   scripts/reference.sh man ROOT DIR VERSION   vexo-FOLDER(3): a page a folder
#   scripts/reference.sh files ROOT             the reference files, in order
#
# A reference file is read line by line:
#   # ...                           a comment
#   title TEXT                      the page's title (once, first)
#   class NAME : PARENT             a class (PARENT "-" for a root class)
#   NAME(TYPE ARG, [TYPE ARG]) -> TYPE
#                                   an instance method of the class above;
#                                   "::NAME(...)" a class method; [..] optional
#   topic TITLE / env NAME          a section of text, an environment variable
#   two spaces, then text           the text of the entry above (result,
#                                   errors raised, who owns what)
# Anything else is refused with its file and line, as is a method named twice.
set -eu

mode=$1
root=$2

files() {
  (cd "$root" && find kernel errors collections properties linking version components imaging \
    library engines platform -name '*.ref' 2>/dev/null | sort)
}

# The entries as tab-separated records (kind, folder, class, parent, name,
# signature, text), the text's lines joined by a space; kinds: title, class,
# method, classmethod, topic, env.
records() {
  for file in $(files); do
    awk -v file="$file" '
      function fail(why) { printf "%s:%d: %s\n", file, FNR, why > "/dev/stderr"; failed = 1; exit 1 }
      function flush() {
        if (kind != "") print kind "\t" folder "\t" cls "\t" parent "\t" name "\t" sig "\t" text
        kind = ""; text = ""
      }
      BEGIN { folder = file; sub(/\/[^\/]*$/, "", folder) }
      /^#/ || /^[ \t]*$/ { next }
      /^  [^ ]/ {
        if (kind == "") fail("text that belongs to no entry")
        line = $0; sub(/^  /, "", line)
        text = text == "" ? line : text " " line
        next
      }
      { flush() }
      /^title / { kind = "title"; name = substr($0, 7); sig = ""; next }
      /^class / {
        if (NF != 4 || $3 != ":") fail("a class line is: class NAME : PARENT")
        cls = $2; parent = $4; kind = "class"; name = cls; sig = ""
        if (seen["class " cls]++) fail("class " cls " twice")
        next
      }
      /^topic / { kind = "topic"; name = substr($0, 7); sig = ""; next }
      /^env / { kind = "env"; name = $2; sig = ""; next }
      /^(::)?[A-Za-z_][A-Za-z0-9_]*\(.*\)( -> .+)?$/ {
        if (cls == "") fail("a method before any class")
        kind = "method"; sig = $0
        if (sig ~ /^::/) { kind = "classmethod"; sig = substr(sig, 3) }
        name = sig; sub(/\(.*/, "", name)
        if (seen[kind " " cls "." name]++) fail(cls "." name " twice")
        next
      }
      { fail("not an entry: " $0) }
      END { if (!failed) flush() }' "$root/$file"
  done
}

# The records with each signature's trailing "..." (the rest of the list,
# handed to the parent's method of the same name) replaced by the arguments
# of the nearest ancestor that documents that method; dropped at the root.
expanded() {
  records | awk -F '\t' -v OFS='\t' '
    function args(sig) { sub(/^[^(]*\(/, "", sig); sub(/\)[^)]*$/, "", sig); return sig }
    function resolve(kind, cls, name,   a, up, inherited) {
      if ((kind, cls, name) in done) return done[kind, cls, name]
      a = args(sigOf[kind, cls, name])
      if (a == "..." || a ~ /, \.\.\.$/) {
        inherited = ""
        for (up = parentOf[cls]; up != "" && up != "-"; up = parentOf[up])
          if ((kind, up, name) in sigOf) { inherited = resolve(kind, up, name); break }
        sub(/(, )?\.\.\.$/, "", a)
        a = a != "" && inherited != "" ? a ", " inherited : a inherited
      }
      done[kind, cls, name] = a
      return a
    }
    { line[NR] = $0; kind[NR] = $1; cls[NR] = $3; name[NR] = $5; sig[NR] = $6 }
    $1 == "class" { parentOf[$3] = $4 }
    $1 == "method" || $1 == "classmethod" { sigOf[$1, $3, $5] = $6 }
    END {
      for (i = 1; i <= NR; i++) {
        if (kind[i] != "method" && kind[i] != "classmethod") { print line[i]; continue }
        split(line[i], f, "\t")
        rest = sig[i]; sub(/^[^)]*\)/, "", rest)
        if (sig[i] ~ /\(.*\)/) { s = sig[i]; sub(/\(.*/, "", s); f[6] = s "(" resolve(kind[i], cls[i], name[i]) ")" rest }
        print f[1], f[2], f[3], f[4], f[5], f[6], f[7]
      }
    }'
}

# C string literal of a field.
cpp() {
  expanded > "$1.records"
  awk -F '\t' '
    function lit(s) { gsub(/\\/, "\\\\\\\\", s); gsub(/"/, "\\\"", s); return "\"" s "\"" }
    BEGIN {
      print "// Written by scripts/reference.sh from the reference files; do not edit."
      print "#include \"tools/vexo/reference.h\""
      print ""
      print "namespace vexo::reference {"
      print "extern const MethodDoc kMethodDocs[] = {"
    }
    $1 == "method" || $1 == "classmethod" {
      printf "    {%s, %s, %s, %s, %s},\n", lit($3), lit($5), $1 == "classmethod" ? "true" : "false", lit($6), lit($7)
      n++
    }
    $1 == "class" { classes = classes sprintf("    {%s, %s, %s},\n", lit($3), lit($4), lit($2)); m++ }
    END {
      print "};"
      printf "extern const size_t kMethodDocCount = %d;\n", n
      print "extern const ClassDoc kClassDocs[] = {"
      printf "%s", classes
      print "};"
      printf "extern const size_t kClassDocCount = %d;\n", m
      print "} // namespace vexo::reference"
    }' "$1.records" > "$1.tmp"
  rm -f "$1.records"
  mv "$1.tmp" "$1"
}

# The folder's page name: engines/vxtiff -> engines-vxtiff.
page() { echo "$1" | tr '/' '-'; }

markdown() {
  dir=$1
  mkdir -p "$dir"
  rm -f "$dir"/*.md
  expanded > "$dir/.records"
  for folder in $(cut -f2 "$dir/.records" | awk '!seen[$0]++'); do
    awk -F '\t' -v folder="$folder" -v page="$(page "$folder")" '
      function tree(c, depth,   i, pad) {
        pad = ""; for (i = 0; i < depth; i++) pad = pad "   "
        printf "    %s%s\n", pad, c
        for (i = 1; i <= count; i++) if (parentOf[order[i]] == c) tree(order[i], depth + 1)
      }
      $2 != folder { next }
      $1 == "title" { title = $5; next }
      { n++; kind[n] = $1; cls[n] = $3; name[n] = $5; sig[n] = $6; text[n] = $7 }
      $1 == "class" { order[++count] = $3; parentOf[$3] = $4 }
      END {
        print "<!-- Written by scripts/reference.sh from " folder "/*.ref; do not edit. -->"
        print "# " (title != "" ? title : folder)
        print ""
        if (count) {
          print "Classes (indented under their parents; a parent in another folder stands unindented):"
          print ""
          for (i = 1; i <= count; i++) if (!(parentOf[order[i]] in parentOf)) tree(order[i], 0)
          print ""
        }
        for (i = 1; i <= n; i++) {
          if (kind[i] == "class") {
            printf "## %s\n\n", cls[i]
            parent = parentOf[cls[i]]
            printf "Parent: %s.%s\n\n", parent == "-" ? "none" : "`" parent "`", text[i] != "" ? " " text[i] : ""
          } else if (kind[i] == "topic" || kind[i] == "env") {
            printf "## %s\n\n%s\n\n", kind[i] == "env" ? "`" name[i] "`" : name[i], text[i]
          } else {
            printf "- `%s%s`", kind[i] == "classmethod" ? "class method " : "", sig[i]
            printf "%s\n", text[i] != "" ? "  \n  " text[i] : ""
            if (kind[i + 1] != "method" && kind[i + 1] != "classmethod") print ""
          }
        }
      }' "$dir/.records" > "$dir/$(page "$folder").md"
  done
  {
    echo "<!-- Written by scripts/reference.sh; do not edit. -->"
    echo "# VEXO reference"
    echo
    echo "Every method of every class of the kernel library and its engines, with"
    echo "its arguments, its result, the errors it raises and who owns what it"
    echo "takes or returns; the same text \`vexo classes --methods CLASS\` prints."
    echo "Types: \`word\` is a VXWORD, \`text\` a NUL-terminated \`const char*\`,"
    echo "\`object\` an \`ObjectRecord*\`; a result of 0 is the method's plain success."
    echo
    for folder in $(cut -f2 "$dir/.records" | awk '!seen[$0]++'); do
      title=$(awk -F '\t' -v f="$folder" '$1 == "title" && $2 == f { print $5 }' "$dir/.records")
      echo "- [$folder]($(page "$folder").md): $title"
    done
    echo
    echo "The class tree:"
    echo
    awk -F '\t' '
      function tree(c, depth,   i, pad) {
        pad = ""; for (i = 0; i < depth; i++) pad = pad "   "
        printf "    %s%s (%s)\n", pad, c, folderOf[c]
        for (i = 1; i <= count; i++) if (parentOf[order[i]] == c) tree(order[i], depth + 1)
      }
      $1 == "class" { order[++count] = $3; parentOf[$3] = $4; folderOf[$3] = $2 }
      END { for (i = 1; i <= count; i++) if (parentOf[order[i]] == "-") tree(order[i], 0) }' "$dir/.records"
  } > "$dir/README.md"
  rm -f "$dir/.records"
}

man() {
  dir=$1
  version=$2
  mkdir -p "$dir"
  rm -f "$dir"/vexo-*.3
  expanded > "$dir/.records"
  for folder in $(cut -f2 "$dir/.records" | awk '!seen[$0]++'); do
    awk -F '\t' -v folder="$folder" -v page="vexo-$(page "$folder")" -v version="$version" '
      function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); sub(/^[.\047]/, "\\\\\\&&", s); return s }
      $2 != folder { next }
      $1 == "title" { title = $5; next }
      { n++; kind[n] = $1; cls[n] = $3; parent[n] = $4; name[n] = $5; sig[n] = $6; text[n] = $7 }
      END {
        printf ".TH %s 3 \"\" \"vexo %s\" \"VEXO Reference\"\n", toupper(page), version
        printf ".SH NAME\n%s \\- %s\n.SH DESCRIPTION\n.ad l\n.nh\n", esc(page), esc(title != "" ? title : folder)
        for (i = 1; i <= n; i++) {
          if (kind[i] == "class")
            printf ".SS %s\nParent: %s. %s\n", cls[i], parent[i] == "-" ? "none" : parent[i], esc(text[i])
          else if (kind[i] == "topic" || kind[i] == "env")
            printf ".SS %s\n%s\n", esc(name[i]), esc(text[i])
          else
            printf ".TP\n.B %s%s\n%s\n", kind[i] == "classmethod" ? "class method " : "", esc(sig[i]), esc(text[i])
        }
        print ".SH SEE ALSO\n.BR vexo\\-classes (1)"
      }' "$dir/.records" > "$dir/vexo-$(page "$folder").3"
  done
  rm -f "$dir/.records"
}

case $mode in
  cpp) cpp "$3" ;;
  markdown) markdown "$3" ;;
  man) man "$3" "$4" ;;
  files) files ;;
  *) echo "usage: scripts/reference.sh cpp|markdown|man|files ROOT ..." >&2; exit 2 ;;
esac
