// vexo: the command-line container and toolbox.
#include <cstdio>
#include <cstring>

#include <vexo/kernel.h>

#include "tools/vexo/commands.h"

namespace {
constexpr const char kUsage[] =
    "usage: vexo <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  classes       register every class of the library and of the class libraries\n"
    "                its class location table names, and print the class tree\n"
    "                (instance size, slice offset, method counts, library)\n"
    "  classes --methods [CLASS]  every class (or CLASS) with its own instance\n"
    "                methods, as the browser lists them\n"
    "  convert IN OUT [--bits 1|4|8|24] [--region L,T,R,B] [--invert]\n"
    "                a BMP or PNG image through a raw image into a BMP or PNG file\n"
    "  doc FILE [--pages] [--split DIR] [--merge OUT IN...]  list the pages of a\n"
    "                TIFF document, split it into one file a page, or merge documents\n"
    "  errors [--file F]  print the kernel's message table (id, help context, text),\n"
    "                or register a message file and print what it holds\n"
    "  print FILE [--printer NAME] [--region L,T,R,B]  print a BMP or PNG image,\n"
    "                or a region of it (image pixels), through the display engine\n"
    "  printers      list the print service's printers and name the default\n"
    "  protocols import FILE | export FILE | list\n"
    "                the protocol table of the registry store: import an\n"
    "                initialization file into it, export it into one, or print it\n"
    "                (protocol and default personality, personality -> technology)\n"
    "  props FILE    read a persisted property collection stream and print each\n"
    "                property (class, name, id, flags, value) or the error it met\n"
    "  reduce        reduce a BMP or PNG image to 1, 4 or 8 bits per pixel\n"
    "  table list|find|insert|remove|save|load ...  the class location table: the\n"
    "                shipped one, or a table file (--file TABLE); see vexo table\n"
    "  tags FILE [--dir N --set TAG=TYPE:VALUE[,VALUE...] --delete TAG ...]\n"
    "                list the directories of a TIFF file and their tags, or edit\n"
    "                the tags of one directory in place\n"
    "  versions LIBRARY [--reason R] [--verbosity V]  run a version check on a\n"
    "                library and print the log lines it would write\n"
    "\n"
    "options:\n"
    "  --help        show this help\n"
    "  --version     show the version\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"classes", vexo::tool::runClasses},
    {"convert", vexo::tool::runConvert},
    {"doc", vexo::tool::runDoc},
    {"errors", vexo::tool::runErrors},
    {"print", vexo::tool::runPrint},
    {"printers", vexo::tool::runPrinters},
    {"protocols", vexo::tool::runProtocols},
    {"props", vexo::tool::runProps},
    {"reduce", vexo::tool::runReduce},
    {"table", vexo::tool::runTable},
    {"tags", vexo::tool::runTags},
    {"versions", vexo::tool::runVersions},
};
} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexo %s\n", VEXO_VERSION);
    return 0;
  }
  for (const Command& command : kCommands)
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  std::fprintf(stderr, "vexo: unknown command '%s'\n\n%s", argv[1], kUsage);
  return 2;
}
