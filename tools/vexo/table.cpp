// vexo table: the class location table, the shipped one or a table file.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <vexo/classlocation.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
extern const char kTableUsage[] =
    "usage: vexo table list [--file TABLE] [--tsv]\n"
    "       vexo table find CLASS [--file TABLE]\n"
    "       vexo table insert CLASS LIBRARY --file TABLE\n"
    "       vexo table remove CLASS --file TABLE\n"
    "       vexo table save FILE [--file TABLE]\n"
    "       vexo table load FILE\n"
    "  --tsv  the records as tab-separated values (class, library) after one\n"
    "         header line\n";

namespace {

// Returns the exit status 2, so callers can print the usage and leave in one statement.
int usage() {
  std::fputs(kTableUsage, stderr);
  return 2;
}

// The records as the table holds them, in its order (names from files are
// escaped, so that no field breaks a tab-separated row either).
void list(bool tsv = false) {
  // Only the tab-separated form has a header, so the plain listing starts with the first record.
  if (tsv) std::fputs("class\tlibrary\n", stdout);
  for (int32_t i = 0; i < vxTableGetCount_CLASSLOCATION(); ++i)
    std::printf(tsv ? "%s\t%s\n" : "%-20s %s\n", printable(vxTableGetKey_CLASSLOCATION(i)).c_str(),
                printable(vxTableGetFile_CLASSLOCATION(i)).c_str());
}

// The table to work on: the file when it exists, else the shipped table.
bool open(const char* file, bool mustExist) {
  if (file && access(file, F_OK) == 0) {
    if (!readableInput("table", file)) return false;
    if (vxTableLoad_CLASSLOCATION(file)) return true;
    std::fprintf(stderr, "vexo table: %s is not a table file (a non-empty whole number of %d-byte records)\n",
                 file, VX_CLASSLOC_RECORD_SIZE);
    return false;
  }
  if (file && mustExist) {
    std::fprintf(stderr, "vexo table: %s: no such file\n", file);
    return false;
  }
  // Reached without --file as well as for a missing file that is allowed.
  VexoClassLocationInit4();
  return true;
}

bool save(const char* file) {
  if (vxTableSave_CLASSLOCATION(file)) return true;
  // The note about the empty table is added when no records are left, as after removing the only
  // one.
  std::fprintf(stderr, "vexo table: %s could not be written%s\n", file,
               vxTableGetCount_CLASSLOCATION() ? "" : " (the table is empty)");
  return false;
}

int run(int argc, char** argv) {
  const char* file = nullptr;
  bool tsv = false;
  // The longest command, insert with a class and a library, uses three places. A fourth argument
  // is stored but matches no count below, and a fifth ends in the usage at once.
  const char* args[4];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    // A --file without a value becomes a plain argument, so "list --file" has a count of 2 and
    // gets the usage.
    if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
      file = argv[++i];
    else if (std::strcmp(argv[i], "--tsv") == 0)
      tsv = true;
    else if (count < 4)
      args[count++] = argv[i];
    else
      return usage();
  }
  if (count == 0) return usage();
  const char* command = args[0];
  if (std::strcmp(command, "list") == 0 && count == 1) {
    if (!open(file, true)) return 1;
    list(tsv);
    return 0;
  }
  // Every command but list refuses --tsv; list has returned by now.
  if (tsv) return usage();
  if (std::strcmp(command, "find") == 0 && count == 2) {
    if (!open(file, true)) return 1;
    const char* library = vxTableFind_CLASSLOCATION(args[1]);
    if (!library) {
      std::fprintf(stderr, "vexo table: %s is not listed\n", args[1]);
      return 1;
    }
    std::printf("%s\n", library);
    return 0;
  }
  // Changing commands require --file, since the result is written back to that file and there is
  // no default target.
  if (std::strcmp(command, "insert") == 0 && count == 3 && file) {
    if (!open(file, false)) return 1;
    if (!vxTableInsertEntry_CLASSLOCATION(args[1], args[2])) {
      std::fprintf(stderr, "vexo table: %s could not be inserted\n", args[1]);
      return 1;
    }
    return save(file) ? 0 : 1;
  }
  if (std::strcmp(command, "remove") == 0 && count == 2 && file) {
    if (!open(file, false)) return 1;
    // A class that is not found returns before save, so the file is left untouched.
    if (!vxTableRemoveEntry_CLASSLOCATION(args[1])) {
      std::fprintf(stderr, "vexo table: %s is not listed\n", args[1]);
      return 1;
    }
    return save(file) ? 0 : 1;
  }
  // The argument names the destination, while --file, when given, names the source; without it the
  // shipped table is written out.
  if (std::strcmp(command, "save") == 0 && count == 2) {
    if (!open(file, true)) return 1;
    return save(args[1]) ? 0 : 1;
  }
  // Loads directly instead of through open, so a missing file is an error and never replaced by
  // the shipped table. --file is refused because the argument already names the file.
  if (std::strcmp(command, "load") == 0 && count == 2 && !file) {
    if (!readableInput("table", args[1])) return 1;
    if (!vxTableLoad_CLASSLOCATION(args[1])) {
      std::fprintf(stderr, "vexo table: %s could not be loaded (missing, empty, or not a whole number of %d-byte records)\n",
                   args[1], VX_CLASSLOC_RECORD_SIZE);
      return 1;
    }
    std::printf("%d records\n", vxTableGetCount_CLASSLOCATION());
    list();
    return 0;
  }
  return usage();
}
} // namespace

int runTable(int argc, char** argv) {
  int status = run(argc, argv);
  // Frees the table after run whichever way it ended, so its many returns need no cleanup of their
  // own.
  vxTableFree_CLASSLOCATION();
  return status;
}
} // namespace vexo::tool
