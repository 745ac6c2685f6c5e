// vexo: the command-line container and toolbox.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vexo/kernel.h>

#include "tools/vexo/commands.h"

namespace {
// Runs one subcommand per process: the first argument is looked up in a table that ties each name
// to an entry function and a usage text. Help and version requests are answered before any command
// runs. Otherwise the command gets the argument vector shifted by one, and its return value
// becomes the exit status. Paths that write to standard output end in finished, which can turn a
// success into a failure; a command line that names no known command ends with status 2.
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
    "  ocr FILE [--page N] [--region L,T,R,B]  print the text of a page of a TIFF\n"
    "                file, or of a region of it (Tesseract)\n"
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
    "  scan OUT.tif [--device D --pages N --resolution R]  scan pages into a TIFF\n"
    "                file (SANE); scan --list prints the scanners\n"
    "  table list|find|insert|remove|save|load ...  the class location table: the\n"
    "                shipped one, or a table file (--file TABLE); see vexo table\n"
    "  tags FILE [--dir N --set TAG=TYPE:VALUE[,VALUE...] --delete TAG ...]\n"
    "                list the directories of a TIFF file and their tags, or edit\n"
    "                the tags of one directory in place\n"
    "  versions LIBRARY [--reason R] [--verbosity V]  run a version check on a\n"
    "                library and print the log lines it would write\n"
    "  view FILE (-o OUT.png | --window) [--page N] [--zoom P] [--rotate R]\n"
    "       [--region L,T,R,B] [--gray] [--size WxH]  show a page of a TIFF file\n"
    "                through the display engine, into a PNG file or a window\n"
    "\n"
    "  help COMMAND  show the usage of a command (as vexo COMMAND --help does)\n"
    "\n"
    "options:\n"
    "  --help        show this help\n"
    "  --version     show the version\n";

// One row of the command table. run receives its own command name as argv[0], which is why the
// commands' parsers start at index 1.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  // Printed by main itself, so asking for a command's help never enters its run function.
  const char* usage;
};

// A new command needs a row here and its own lines in kUsage, which is written by hand and not
// built from this table.
const Command kCommands[] = {
    {"classes", vexo::tool::runClasses, vexo::tool::kClassesUsage},
    {"convert", vexo::tool::runConvert, vexo::tool::kConvertUsage},
    {"doc", vexo::tool::runDoc, vexo::tool::kDocUsage},
    {"errors", vexo::tool::runErrors, vexo::tool::kErrorsUsage},
    {"ocr", vexo::tool::runOcr, vexo::tool::kOcrUsage},
    {"print", vexo::tool::runPrint, vexo::tool::kPrintUsage},
    {"printers", vexo::tool::runPrinters, vexo::tool::kPrintersUsage},
    {"protocols", vexo::tool::runProtocols, vexo::tool::kProtocolsUsage},
    {"props", vexo::tool::runProps, vexo::tool::kPropsUsage},
    {"reduce", vexo::tool::runReduce, vexo::tool::kReduceUsage},
    {"scan", vexo::tool::runScan, vexo::tool::kScanUsage},
    {"table", vexo::tool::runTable, vexo::tool::kTableUsage},
    {"tags", vexo::tool::runTags, vexo::tool::kTagsUsage},
    {"versions", vexo::tool::runVersions, vexo::tool::kVersionsUsage},
    {"view", vexo::tool::runView, vexo::tool::kViewUsage},
};

// Exact, case-sensitive search in table order, so a repeated name would hide the later row. The
// result points into the static table and needs no release; null means unknown. The name itself
// must not be null.
const Command* find(const char* name) {
  for (const Command& command : kCommands)
    if (std::strcmp(name, command.name) == 0) return &command;
  return nullptr;
}

// main applies this to the first two arguments only; a --help further along reaches the command's
// own parser.
bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// What went to standard output must have got there: a full disk or a closed
// pipe is a failure, not a quiet success.
int finished(int status) {
  // The flush pushes out buffered bytes so that a late write error shows here; ferror catches an
  // earlier failure even when the last flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vexo: cannot write the output: %s\n", std::strerror(errno));
    // A command's own failure status is kept, so 2 stays 2, while 0 becomes 1.
    return status ? status : 1;
  }
  return status;
}
} // namespace

int main(int argc, char** argv) {
  // The count is tested first because argv[1] is a null pointer when no argument was given, and
  // isHelp would read through it.
  if (argc < 2 || isHelp(argv[1])) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    // Help that was asked for is a result: standard output, status 0. A missing command is a usage
    // error: standard error, status 2.
    return argc < 2 ? 2 : finished(0);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexo %s\n", VEXO_VERSION);
    return finished(0);
  }
  bool helpCommand = std::strcmp(argv[1], "help") == 0;
  // Besides answering a bare "vexo help", this return guarantees that argv[2] exists when it is
  // taken as the name below.
  if (helpCommand && argc == 2) {
    std::fputs(kUsage, stdout);
    return finished(0);
  }
  const char* name = helpCommand ? argv[2] : argv[1];
  const Command* command = find(name);
  if (!command) {
    std::fprintf(stderr, "vexo: unknown command '%s' (vexo --help lists them)\n", name);
    return 2;
  }
  // Both "vexo help ocr" and "vexo ocr --help" end here, after the name was found, so help for an
  // unknown command still fails with 2.
  if (helpCommand || (argc > 2 && isHelp(argv[2]))) {
    std::fputs(command->usage, stdout);
    return finished(0);
  }
  // For "vexo ocr a.tif --page 2" argc is 5; runOcr gets 4, with "ocr" at index 0 and "a.tif" at
  // index 1.
  return finished(command->run(argc - 1, argv + 1));
}
