// vexo table: the class location table a program sees, and the tables it is
// made of: the shipped one, the installation's, the user's, or a table file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <vexo/classlocation.h>
#include <vexo/kernel.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
extern const char kTableUsage[] =
    "usage: vexo table list [TABLE] [--tsv]\n"
    "       vexo table find CLASS [TABLE]\n"
    "       vexo table insert CLASS LIBRARY [TABLE]\n"
    "       vexo table remove CLASS [TABLE]\n"
    "       vexo table load FILE [TABLE]\n"
    "       vexo table save FILE [TABLE]\n"
    "       vexo table paths\n"
    "  TABLE is one of these options:\n"
    "    --user       the user's table, classes.table in the Windows directory\n"
    "                 (VEXO_WINDIR, else ~/.config/vexo)\n"
    "    --site       the installation's table, classes.table in its class-library\n"
    "                 folder (LIBDIR/vexo)\n"
    "    --shipped    the table built into the kernel library (read only)\n"
    "    --file FILE  a table file a program loads in place of the shipped one\n"
    "                 (a new one starts as a copy of the shipped table)\n"
    "  list, find and save without TABLE read the table programs see: the\n"
    "  shipped one, merged with the installation's, the user's and each file of\n"
    "  VEXO_CLASS_TABLE, in that order. insert, remove and load change one table,\n"
    "  the user's unless TABLE says otherwise, and save it; load merges the\n"
    "  records of FILE into it. paths prints where the user's and the\n"
    "  installation's tables are.\n"
    "  CLASS has at most 19 characters, LIBRARY at most 12 and no folder: the\n"
    "  library is found by name (THERMO.DLL as THERMO.DLL in any case, or as\n"
    "  libthermo.so) in VEXO_LIBRARY_PATH, beside the program, beside the kernel\n"
    "  library and in its vexo/ folder, then by the dynamic loader.\n"
    "  --tsv  the records as tab-separated values (class, library) after one\n"
    "         header line\n";

namespace {
enum class Table { Seen, Shipped, User, Site, File };

struct Target {
  Table table = Table::Seen;
  std::string path; // the file of User, Site and File
};

int usage() {
  std::fputs(kTableUsage, stderr);
  return 2;
}

// "the user's table /home/u/.config/vexo/classes.table" and the like.
std::string describe(const Target& target) {
  switch (target.table) {
    case Table::User: return "the user's table " + target.path;
    case Table::Site: return "the installation's table " + target.path;
    case Table::File: return "the table file " + target.path;
    case Table::Shipped: return "the shipped table";
    case Table::Seen: break;
  }
  return "the table programs see";
}

// The records as the table holds them, in its order (names from files are
// escaped, so that no field breaks a tab-separated row either).
void list(bool tsv) {
  if (tsv) std::fputs("class\tlibrary\n", stdout);
  for (int32_t i = 0; i < vxTableGetCount_CLASSLOCATION(); ++i)
    std::printf(tsv ? "%s\t%s\n" : "%-20s %s\n", printable(vxTableGetKey_CLASSLOCATION(i)).c_str(),
                printable(vxTableGetFile_CLASSLOCATION(i)).c_str());
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool loadFile(const std::string& path) {
  if (!readableInput("table", path.c_str())) return false;
  if (vxTableLoad_CLASSLOCATION(path.c_str())) return true;
  std::fprintf(stderr,
               "vexo table: %s is not a table file (a non-empty whole number of %d-byte records)\n",
               path.c_str(), VX_CLASSLOC_RECORD_SIZE);
  return false;
}

// The table to work on into memory. A user's or installation's table that
// does not exist yet is empty; a table file that does not exist starts as the
// shipped table when it is to be edited, and is an error when it is to be read.
bool open(const Target& target, bool forEdit) {
  switch (target.table) {
    case Table::Seen:
      VexoClassLocationInit4();
      VexoClassLocationAddTables();
      return true;
    case Table::Shipped:
      VexoClassLocationInit4();
      return true;
    case Table::User:
    case Table::Site:
      vxTableFree_CLASSLOCATION();
      return !exists(target.path) || loadFile(target.path);
    case Table::File:
      if (exists(target.path)) return loadFile(target.path);
      if (!forEdit) {
        std::fprintf(stderr, "vexo table: %s: no such file\n", target.path.c_str());
        return false;
      }
      VexoClassLocationInit4();
      return true;
  }
  return false;
}

bool save(const char* file) {
  if (vxTableSave_CLASSLOCATION(file)) return true;
  std::fprintf(stderr, "vexo table: %s could not be written%s\n", file,
               vxTableGetCount_CLASSLOCATION() ? "" : " (the table is empty)");
  return false;
}

// Writes an edited table back. A user's or installation's table left empty
// is removed (an empty table file is no table); its folder is made first.
bool store(const Target& target) {
  if (target.table != Table::User && target.table != Table::Site) return save(target.path.c_str());
  std::error_code error;
  if (vxTableGetCount_CLASSLOCATION() == 0) {
    if (std::filesystem::remove(target.path, error) || !error) {
      std::printf("%s is empty now and was removed\n", describe(target).c_str());
      return true;
    }
  } else {
    std::filesystem::create_directories(std::filesystem::path(target.path).parent_path(), error);
    if (!error && vxTableSave_CLASSLOCATION(target.path.c_str())) return true;
  }
  std::fprintf(stderr, "vexo table: %s could not be written%s\n", describe(target).c_str(),
               error ? (": " + error.message()).c_str() : "");
  return false;
}

// Names a record can hold whole; a longer one is refused, not cut.
bool fits(const char* className, const char* library) {
  if (!*className || std::strlen(className) > VX_CLASS_NAME_MAX) {
    std::fprintf(stderr, "vexo table: the class name '%s' is not 1 to %d characters long\n",
                 className, VX_CLASS_NAME_MAX);
    return false;
  }
  if (!*library || std::strlen(library) > VX_CLASSLOC_FILE_SIZE - 1 ||
      std::strpbrk(library, "/\\")) {
    std::fprintf(stderr,
                 "vexo table: the library name '%s' is not a file name of 1 to %d characters "
                 "without a folder (give the library a short name: THERMO.DLL is found as "
                 "libthermo.so along the library search path)\n",
                 library, VX_CLASSLOC_FILE_SIZE - 1);
    return false;
  }
  return true;
}

bool tablePath(int32_t which, std::string* out) {
  char path[4096];
  if (!vxClassTablePath(which, path, sizeof path)) {
    std::fputs("vexo table: the path of that table is not known\n", stderr);
    return false;
  }
  *out = path;
  return true;
}

int paths() {
  std::string user, site;
  if (!tablePath(VX_CLASS_TABLE_USER, &user) || !tablePath(VX_CLASS_TABLE_SITE, &site)) return 1;
  const char* listed = std::getenv("VEXO_CLASS_TABLE");
  std::printf("user\t%s%s\nsite\t%s%s\nVEXO_CLASS_TABLE\t%s\n", user.c_str(),
              exists(user) ? "" : " (none yet)", site.c_str(), exists(site) ? "" : " (none yet)",
              listed ? listed : "");
  return 0;
}

int run(int argc, char** argv) {
  Target target;
  int tables = 0;
  bool tsv = false;
  const char* args[4];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--file") == 0 && i + 1 < argc) {
      target = {Table::File, argv[++i]};
      ++tables;
    } else if (std::strcmp(arg, "--user") == 0 || std::strcmp(arg, "--site") == 0) {
      bool user = arg[2] == 'u';
      target.table = user ? Table::User : Table::Site;
      if (!tablePath(user ? VX_CLASS_TABLE_USER : VX_CLASS_TABLE_SITE, &target.path)) return 1;
      ++tables;
    } else if (std::strcmp(arg, "--shipped") == 0) {
      target.table = Table::Shipped;
      ++tables;
    } else if (std::strcmp(arg, "--tsv") == 0) {
      tsv = true;
    } else if (count < 4 && arg[0] != '-') {
      args[count++] = arg;
    } else {
      return usage();
    }
  }
  if (count == 0 || tables > 1) return usage();
  const char* command = args[0];
  bool edits = std::strcmp(command, "insert") == 0 || std::strcmp(command, "remove") == 0 ||
               std::strcmp(command, "load") == 0;
  if (edits && target.table == Table::Seen) {
    target.table = Table::User;
    if (!tablePath(VX_CLASS_TABLE_USER, &target.path)) return 1;
  }
  if (edits && target.table == Table::Shipped) {
    std::fputs("vexo table: the shipped table is read only; change the user's or the "
               "installation's (--user, --site)\n", stderr);
    return 2;
  }
  if (tsv && std::strcmp(command, "list") != 0) return usage();
  if (std::strcmp(command, "paths") == 0 && count == 1 && tables == 0) return paths();
  if (std::strcmp(command, "list") == 0 && count == 1) {
    if (!open(target, false)) return 1;
    list(tsv);
    return 0;
  }
  if (std::strcmp(command, "find") == 0 && count == 2) {
    if (!open(target, false)) return 1;
    const char* library = vxTableFind_CLASSLOCATION(args[1]);
    if (!library) {
      std::fprintf(stderr, "vexo table: %s is not listed in %s\n", args[1], describe(target).c_str());
      return 1;
    }
    std::printf("%s\n", library);
    return 0;
  }
  if (std::strcmp(command, "insert") == 0 && count == 3) {
    if (!fits(args[1], args[2]) || !open(target, true)) return 1;
    if (!vxTableInsertEntry_CLASSLOCATION(args[1], args[2])) {
      std::fprintf(stderr, "vexo table: %s could not be inserted\n", args[1]);
      return 1;
    }
    if (!store(target)) return 1;
    std::printf("%s -> %s in %s\n", args[1], args[2], describe(target).c_str());
    return 0;
  }
  if (std::strcmp(command, "remove") == 0 && count == 2) {
    if (!open(target, true)) return 1;
    if (!vxTableRemoveEntry_CLASSLOCATION(args[1])) {
      std::fprintf(stderr, "vexo table: %s is not listed in %s\n", args[1], describe(target).c_str());
      return 1;
    }
    if (!store(target)) return 1;
    std::printf("%s removed from %s\n", args[1], describe(target).c_str());
    return 0;
  }
  if (std::strcmp(command, "load") == 0 && count == 2) {
    if (!readableInput("table", args[1]) || !open(target, true)) return 1;
    int32_t before = vxTableGetCount_CLASSLOCATION();
    if (!vxTableMerge_CLASSLOCATION(args[1])) {
      std::fprintf(stderr,
                   "vexo table: %s could not be merged (empty, or not a whole number of %d-byte "
                   "records)\n",
                   args[1], VX_CLASSLOC_RECORD_SIZE);
      return 1;
    }
    if (!store(target)) return 1;
    std::printf("%s merged into %s: %d records, %d new\n", args[1], describe(target).c_str(),
                vxTableGetCount_CLASSLOCATION(), vxTableGetCount_CLASSLOCATION() - before);
    return 0;
  }
  if (std::strcmp(command, "save") == 0 && count == 2) {
    if (!open(target, false)) return 1;
    return save(args[1]) ? 0 : 1;
  }
  return usage();
}
} // namespace

int runTable(int argc, char** argv) {
  int status = run(argc, argv);
  vxTableFree_CLASSLOCATION();
  return status;
}
} // namespace vexo::tool
