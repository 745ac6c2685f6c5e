// vexo classes: the class tree of the library and of the class libraries its
// class location table names, with the library each class came from; with
// --methods, each class's own instance methods, read through the browser's
// lists (ClassBrowser and MethodBrowser) as a property page would, each with
// its signature and text from the reference (tools/vexo/reference.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/ascii.h>
#include <vexo/classlocation.h>
#include <vexo/host.h>
#include <vexo/kernel.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/printable.h"
#include "tools/vexo/reference.h"

namespace vexo::tool {
namespace {
// The file name of the library that holds the class.
std::string libraryOf(const ClassRecord* cls) {
  char path[4096];
  if (vxGetModuleFileName(cls->module, path, sizeof path) == 0) return "?";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The tree in order, indented by depth, or as tab-separated records whose
// text fields are escaped so that no field breaks a row.
void printTree(uint32_t index, int depth, bool tsv) {
  ClassRecord* cls = vxGetClassAt(index);
  unsigned methods = cls->methods ? cls->methods->count : 0;
  unsigned classMethods = cls->classMethods ? cls->classMethods->count : 0;
  if (tsv)
    std::printf("%s\t%s\t%u\t%u\t%u\t%u\t%s\n", printable(cls->name).c_str(),
                cls->parent ? printable(cls->parent->name).c_str() : "", cls->instanceSize,
                cls->instanceOffset, methods, classMethods,
                printable(libraryOf(cls).c_str()).c_str());
  else
    std::printf("%*s%-*s size %3u  offset %3u  methods %2u  class methods %u  library %s\n",
                3 * depth, "", 24 - 3 * depth, cls->name, cls->instanceSize, cls->instanceOffset,
                methods, classMethods, libraryOf(cls).c_str());
  for (uint32_t i = index + 1; i < vxGetClassCount(); ++i)
    if (vxGetClassAt(i)->parent == cls) printTree(i, depth + 1, tsv);
}

// The name of a browser list's entry, or "" when it has none.
std::string entryName(ObjectRecord* list, VXWORD index) {
  auto* name = reinterpret_cast<const char*>(vxSendMeth(nullptr, list, "getIndexedString", index));
  return name ? name : "";
}

// Every class (or the one named), each followed by its own instance methods:
// the reference's signature and text, else the row's argument count. 1 when the named class is not
// registered, or the lists cannot be made.
int printMethods(const char* only) {
  ObjectRecord* classes = vxNewObject(nullptr, "ClassBrowser", nullptr, "Classes", 0, 0);
  ObjectRecord* methods = vxNewObject(nullptr, "MethodBrowser", nullptr, "Methods", 0, 0);
  int status = classes && methods ? 0 : 1;
  bool found = false;
  VXWORD count = classes && methods ? vxSendMeth(nullptr, classes, "getCount") : 0;
  for (VXWORD i = 0; i < count; ++i) {
    std::string name = entryName(classes, i);
    if (only && vxAsciiCompareNoCase(name.c_str(), only) != 0) continue;
    found = true;
    std::printf("%s\n", name.c_str());
    vxSendMeth(nullptr, methods, "setClass", vxSendMeth(nullptr, classes, "getIndexedCookie", i));
    VXWORD rows = vxSendMeth(nullptr, methods, "getCount");
    for (VXWORD row = 0; row < rows; ++row) {
      vxSendMeth(nullptr, methods, "setIndex", row);
      auto* entry = reinterpret_cast<const MethodEntry*>(vxSendMeth(nullptr, methods, "getMethod"));
      if (!entry) continue;
      std::string method = entryName(methods, row);
      const char* noData = entry->flags & VX_METHOD_NODATA ? "  no instance data" : "";
      if (const auto* doc = reference::findMethodDoc(name.c_str(), method.c_str(), false))
        std::printf("   %s%s\n%s%s%s", doc->signature, noData, *doc->text ? "      " : "",
                    doc->text, *doc->text ? "\n" : "");
      else
        std::printf("   %-32s args %u (not in the reference)%s\n", method.c_str(), entry->argCount,
                    noData);
    }
  }
  if (only && !found && status == 0) {
    complain("no class %s is registered", only);
    status = 1;
  }
  vxDelObject(nullptr, methods);
  vxDelObject(nullptr, classes);
  return status;
}

// The kernel's boxes become warnings: a listed library may not be installed.
std::string loaderSeen;
int warn(void* context, void*, const char* text, const char*, unsigned int style) {
  static_cast<std::vector<std::string>*>(context)->push_back(withLoaderReason(text, loaderSeen));
  return vxHostDefaultAnswer(style);
}
}  // namespace

int runClasses(const Arguments& arguments) {
  bool withMethods = arguments.has("methods");
  bool tsv = arguments.has("tsv");
  if (withMethods && tsv) return usageError("--tsv lists the class tree, not --methods");
  if (int status = checkOperands(arguments, {"CLASS"}, 0)) return status;
  if (!withMethods && !arguments.operands.empty())
    return usageError("unexpected operand '%s' (a CLASS goes with --methods)",
                      arguments.operands[0]);
  const char* only = withMethods && !arguments.operands.empty() ? arguments.operands[0] : nullptr;
  vxInitialize();
  for (const char* const* name = vxLibraryClassNames(); *name; ++name) {
    if (!vxRegisterClass(*name)) {
      complain("class %s could not be registered", *name);
      vxTerminate();
      return 1;
    }
  }
  std::vector<std::string> warnings;
  loaderSeen = vxLoaderError();
  vxHostSetMessageBoxHandler(warn, &warnings);
  char listed[VX_CLASSLOC_NAME_SIZE];
  for (int32_t i = 0; vxTableGetKey_CLASSLOCATION2(i, listed, sizeof listed - 1); ++i) {
    warnings.clear();
    if (!vxRegisterClass(listed))
      for (const std::string& warning : warnings) complain("%s: %s", listed, warning.c_str());
  }
  vxHostSetMessageBoxHandler(nullptr, nullptr);
  int status = 0;
  if (withMethods) {
    status = printMethods(only);
  } else {
    if (tsv) std::fputs("class\tparent\tsize\toffset\tmethods\tclass_methods\tlibrary\n", stdout);
    for (uint32_t i = 0; i < vxGetClassCount(); ++i)
      if (!vxGetClassAt(i)->parent) printTree(i, 0, tsv);
  }
  vxTerminate();
  return status;
}
}  // namespace vexo::tool
