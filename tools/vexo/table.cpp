// vexo table: the class location table a program sees, and the tables it is
// made of: the shipped one, the installation's, the user's, or a table file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include <vexo/classlocation.h>
#include <vexo/kernel.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
namespace {
enum class Table { Seen, Shipped, User, Site, File };

struct Target {
  Table table = Table::Seen;
  std::string path;  // the file of User, Site and File
};

// "the user's table /home/u/.config/vexo/classes.table" and the like.
std::string describe(const Target& target) {
  switch (target.table) {
    case Table::User:
      return "the user's table " + target.path;
    case Table::Site:
      return "the installation's table " + target.path;
    case Table::File:
      return "the table file " + target.path;
    case Table::Shipped:
      return "the shipped table";
    case Table::Seen:
      break;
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
  complain("%s: not a table file (a non-empty whole number of %d-byte records)", path.c_str(),
           VX_CLASSLOC_RECORD_SIZE);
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
        fileFault(target.path.c_str(), std::strerror(ENOENT));
        return false;
      }
      VexoClassLocationInit4();
      return true;
  }
  return false;
}

bool save(const char* file) {
  if (vxTableSave_CLASSLOCATION(file)) return true;
  complain("%s: cannot be written%s", file,
           vxTableGetCount_CLASSLOCATION() ? "" : " (the table is empty)");
  return false;
}

// Writes an edited table back. A user's or installation's table left empty
// is removed (an empty table file is no table); its folder is made first.
bool store(const Target& target, bool verbose) {
  if (target.table != Table::User && target.table != Table::Site) return save(target.path.c_str());
  std::error_code error;
  if (vxTableGetCount_CLASSLOCATION() == 0) {
    if (std::filesystem::remove(target.path, error) || !error) {
      if (verbose) std::printf("%s is empty now and was removed\n", describe(target).c_str());
      return true;
    }
  } else {
    std::filesystem::create_directories(std::filesystem::path(target.path).parent_path(), error);
    if (!error && vxTableSave_CLASSLOCATION(target.path.c_str())) return true;
  }
  complain("%s cannot be written%s", describe(target).c_str(),
           error ? (": " + error.message()).c_str() : "");
  return false;
}

// Names a record can hold whole; a longer one is refused, not cut.
bool fits(const char* className, const char* library) {
  if (!*className || std::strlen(className) > VX_CLASS_NAME_MAX) {
    complain("the class name '%s' is not 1 to %d characters long", className, VX_CLASS_NAME_MAX);
    return false;
  }
  if (!*library || std::strlen(library) > VX_CLASSLOC_FILE_SIZE - 1 ||
      std::strpbrk(library, "/\\")) {
    complain(
        "the library name '%s' is not a file name of 1 to %d characters without a folder (give the "
        "library a short name: THERMO.DLL is found as libthermo.so along the library search path)",
        library, VX_CLASSLOC_FILE_SIZE - 1);
    return false;
  }
  return true;
}

bool tablePath(int32_t which, std::string* out) {
  char path[4096];
  if (!vxClassTablePath(which, path, sizeof path)) {
    complain("the path of that table is not known");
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

// The table the options name; false, with the fault reported, when there
// is no path for it. More than one is a usage error (status 2).
int targetOf(const Arguments& arguments, Target& target) {
  int tables = 0;
  for (const Arguments::Given& given : arguments.given) {
    const char* name = given.option->name;
    if (std::strcmp(name, "file") == 0)
      target = {Table::File, given.value};
    else if (std::strcmp(name, "user") == 0)
      target = {Table::User, ""};
    else if (std::strcmp(name, "site") == 0)
      target = {Table::Site, ""};
    else if (std::strcmp(name, "shipped") == 0)
      target = {Table::Shipped, ""};
    else
      continue;
    if (++tables > 1)
      return usageError("give one table: --user, --site, --shipped or --file TABLE");
  }
  if ((target.table == Table::User || target.table == Table::Site) &&
      !tablePath(target.table == Table::User ? VX_CLASS_TABLE_USER : VX_CLASS_TABLE_SITE,
                 &target.path))
    return 1;
  return 0;
}

int run(const Arguments& arguments) {
  const std::vector<const char*>& words = arguments.operands;
  if (words.empty())
    return usageError("list, find, insert, remove, load, save or paths is missing");
  const std::string command = words[0];
  bool verbose = arguments.verbose();
  Target target;
  if (int status = targetOf(arguments, target)) return status;
  bool edits = command == "insert" || command == "remove" || command == "load";
  if (edits && target.table == Table::Seen) {
    target.table = Table::User;
    if (!tablePath(VX_CLASS_TABLE_USER, &target.path)) return 1;
  }
  if (edits && target.table == Table::Shipped)
    return usageError(
        "the shipped table is read only; change the user's or the installation's (--user, --site)");
  if (arguments.has("tsv") && command != "list") return usageError("--tsv goes with list");
  if (command == "paths") {
    if (int status = checkOperands(arguments, {"paths"}, 1)) return status;
    if (target.table != Table::Seen) return usageError("paths takes no table");
    return paths();
  }
  if (command == "list") {
    if (int status = checkOperands(arguments, {"list"}, 1)) return status;
    if (!open(target, false)) return 1;
    list(arguments.has("tsv"));
    return 0;
  }
  if (command == "find") {
    if (int status = checkOperands(arguments, {"find", "CLASS"}, 2)) return status;
    if (!open(target, false)) return 1;
    const char* library = vxTableFind_CLASSLOCATION(words[1]);
    if (!library) {
      complain("%s is not listed in %s", words[1], describe(target).c_str());
      return 1;
    }
    std::printf("%s\n", library);
    return 0;
  }
  if (command == "insert") {
    if (int status = checkOperands(arguments, {"insert", "CLASS", "LIBRARY"}, 3)) return status;
    if (!fits(words[1], words[2]) || !open(target, true)) return 1;
    if (!vxTableInsertEntry_CLASSLOCATION(words[1], words[2])) {
      complain("%s could not be inserted", words[1]);
      return 1;
    }
    if (!store(target, verbose)) return 1;
    if (verbose) std::printf("%s -> %s in %s\n", words[1], words[2], describe(target).c_str());
    return 0;
  }
  if (command == "remove") {
    if (int status = checkOperands(arguments, {"remove", "CLASS"}, 2)) return status;
    if (!open(target, true)) return 1;
    if (!vxTableRemoveEntry_CLASSLOCATION(words[1])) {
      complain("%s is not listed in %s", words[1], describe(target).c_str());
      return 1;
    }
    if (!store(target, verbose)) return 1;
    if (verbose) std::printf("%s removed from %s\n", words[1], describe(target).c_str());
    return 0;
  }
  if (command == "load") {
    if (int status = checkOperands(arguments, {"load", "FILE"}, 2)) return status;
    if (!readableInput("table", words[1]) || !open(target, true)) return 1;
    int32_t before = vxTableGetCount_CLASSLOCATION();
    if (!vxTableMerge_CLASSLOCATION(words[1])) {
      complain("%s: cannot be merged (empty, or not a whole number of %d-byte records)", words[1],
               VX_CLASSLOC_RECORD_SIZE);
      return 1;
    }
    if (!store(target, verbose)) return 1;
    if (verbose)
      std::printf("%s merged into %s: %d records, %d new\n", words[1], describe(target).c_str(),
                  vxTableGetCount_CLASSLOCATION(), vxTableGetCount_CLASSLOCATION() - before);
    return 0;
  }
  if (command == "save") {
    if (int status = checkOperands(arguments, {"save", "FILE"}, 2)) return status;
    if (!open(target, false)) return 1;
    return save(words[1]) ? 0 : 1;
  }
  return usageError("unknown operation '%s'", words[0]);
}
}  // namespace

int runTable(const Arguments& arguments) {
  int status = run(arguments);
  vxTableFree_CLASSLOCATION();
  return status;
}
}  // namespace vexo::tool
