// The command table: each command's synopsis, options, description and
// examples, from which its --help, `vexo help`, the summary, the man pages
// and the README's list of commands are all made.
#include <cstdio>

#include "tools/vexo/cli.h"
#include "tools/vexo/commands.h"

namespace vexo::tool {
namespace {

// Holds the constant data that the parser and the help printer work from, and carries out the help
// command. Each row of kCommands joins a command's texts, a span over its option array and the
// function that runs it. commandTable() hands out the rows, findCommand picks one by name, and
// parseArguments records pointers to the options it matches. Those pointers stay valid because the
// arrays last as long as the program. Options are later asked for by long name as plain text, so
// renaming one here means changing the code that asks for it too. kVerbose is shared by several of
// the arrays.
constexpr Option kVerbose{'v', "verbose", nullptr,
                          "say what was done (success is otherwise quiet)"};

// Both are flags, so the CLASS after --methods is an ordinary operand: "--methods Baron" records
// the flag and the operand Baron, while "--methods=Baron" is refused because the option takes no
// value.
constexpr Option kClassesOptions[] = {
    {0, "tsv", nullptr,
     "the class tree as tab-separated values (class, parent,\n"
     "size, offset, methods, class_methods, library) after\n"
     "one header line"},
    {0, "methods", nullptr,
     "every class (or CLASS) with its own instance methods, their\n"
     "argument counts and flags, as the class browser lists them"},
};

constexpr Option kConvertOptions[] = {
    {0, "bits", "N",
     "1, 4, 8 or 24 bits per pixel: deeper by promotion, shallower\n"
     "by colour reduction (1 bit: black and white, 4 and 8 bits:\n"
     "the image's own colours)"},
    {0, "region", "L,T,R,B",
     "only columns L to R - 1 and lines T to B - 1 (1- and 4-bit\n"
     "images start at the byte that holds column L)"},
    {0, "invert", nullptr, "the negative of the image"},
};

// --merge takes only OUT as its value; FILE and each IN land together in the operands, in the
// order typed. So "a.tif --merge out.tif b.tif" gives the value out.tif and the operands a.tif and
// b.tif. The parser does not tie --overwrite to --split: it records either one without the other.
constexpr Option kDocOptions[] = {
    {0, "pages", nullptr,
     "list the pages of FILE as stored (the default); a page\n"
     "that cannot be decoded is named, and the command fails"},
    {0, "split", "DIR",
     "copy each page of FILE to DIR/NAME-N.tif, N from 1, as\n"
     "new files (DIR is made when missing): a name that\n"
     "exists stops the split (a symbolic link is never\n"
     "followed); a page that cannot be read is named"},
    {0, "overwrite", nullptr, "with --split: replace files that exist (not symbolic links)"},
    {0, "merge", "OUT", "copy the pages of FILE and of each IN, in order, to OUT"},
    kVerbose,
};

// The message file is named by the option, not by an operand: "vexo errors FILE" leaves the name
// among the operands, and value("file") then gives null, just as when nothing was typed.
constexpr Option kErrorsOptions[] = {
    {0, "file", "FILE", "register the message file FILE and print what it holds"},
};

// --help is not listed here or in any other array, since the parser and printHelp add it for every
// command. --all is a flag, so a word after it becomes an operand, which runHelp refuses.
constexpr Option kHelpOptions[] = {
    {0, "all", nullptr, "the command lines of every command, each with what it does"},
};

// The defaults stand here only as help text. An option not given has a null value in Arguments, so
// nothing in this array supplies the 120000 ms (two minutes) or the 2048 MiB; a change to a
// default has to be made in the text as well. The term of --memory-budget is 25 characters wide,
// too long for the help column, so its help starts on the next line.
constexpr Option kOcrOptions[] = {
    {0, "page", "N", "the page, from 1 (default 1)"},
    {0, "region", "L,T,R,B",
     "only the region from column L and line T up to (not\n"
     "including) R and B"},
    {0, "time-budget", "MS",
     "stop with an error past MS milliseconds (default 120000;\n"
     "0: no limit)"},
    {0, "memory-budget", "MIB",
     "stop with an error when recognition needs more than MIB MiB\n"
     "(default 2048; 0: no limit)"},
};

// A rectangle has to arrive as one argument. Typed in a shell with blanks, "--region 0, 0, 9, 9"
// gives the value "0," and leaves the other three pieces as operands.
constexpr Option kPrintOptions[] = {
    {0, "printer", "NAME", "the printer (default: the print service's default)"},
    {0, "page", "N", "the page of a TIFF file, from 1 (default 1)"},
    {0, "region", "L,T,R,B", "only that rectangle of the image (image pixels)"},
};

// The parser does not check the words for --palette, --dither, --format and --compression. They
// are spelled both here and in the command's synopsis in kCommands, so a new choice needs both
// places. The term of --compression has 21 characters and still shares its line with the help.
constexpr Option kReduceOptions[] = {
    {0, "bits", "N", "1, 4 or 8 bits per pixel (default 8)"},
    {0, "palette", "P",
     "white: a grey ramp, index 0 white; black: a grey ramp,\n"
     "index 0 black; adaptive: the image's own colours, by an\n"
     "octree (default); refined: the octree's colours refined by\n"
     "k-means, each pixel mapped to its nearest colour (better, a\n"
     "little slower)"},
    {0, "dither", "D",
     "none (default); noise: threshold and noise; ordered: an\n"
     "8 x 8 matrix; diffusion: Floyd-Steinberg error diffusion\n"
     "(serpentine). 8-bit images are never dithered by noise or\n"
     "ordered with the white, black or adaptive palette"},
    {0, "format", "F",
     "bmp or png: the format of OUT (default: by its extension;\n"
     "PNG on standard output)"},
    {0, "compression", "C",
     "fast: a quick PNG deflate (default); small: the\n"
     "smallest file"},
    {0, "threads", "N",
     "at most N threads, 1 to 8 (1: none started; default\n"
     "VEXO_THREADS, else the cores online)"},
};

// Options are looked up within one command's array, so --pages can take a number here and be a
// flag in kDocOptions. --list is a flag that stands without OUT.tif in the synopsis, which is why
// the operand cannot be demanded before the flag has been looked at.
constexpr Option kScanOptions[] = {
    {0, "list", nullptr, "print the scanners SANE finds"},
    {0, "device", "D", "the SANE device (default: the first one found)"},
    {0, "pages", "N",
     "at most N pages (default: until the scanner has no more\n"
     "paper; a flatbed gives one)"},
    {0, "resolution", "R", "R dots per inch"},
    {0, "mode", "M", "the device's mode (Gray, Color, Lineart...)"},
    {0, "source", "S", "the device's source (Flatbed, a feeder...)"},
    {0, "depth", "B",
     "bits a sample (1, 8, 16: kept as deep as the device gives\n"
     "them)"},
    kVerbose,
};

// The action words such as list and insert are operands, not options, so they can stand before or
// after these. "insert Thermo THERMO.DLL --site" gives three operands and one flag. --user,
// --site, --shipped and --file name alternatives, but the parser records as many of them as are
// typed.
constexpr Option kTableOptions[] = {
    {0, "user", nullptr,
     "the user's table: classes.table in the configuration folder\n"
     "(VEXO_WINDIR, else ~/.config/vexo)"},
    {0, "site", nullptr,
     "the installation's table: classes.table in its class-library\n"
     "folder (LIBDIR/vexo)"},
    {0, "shipped", nullptr, "the table built into the kernel library (read only)"},
    {0, "file", "TABLE",
     "a table file a program loads in place of the shipped one (a\n"
     "new one starts as a copy of the shipped table)"},
    {0, "tsv", nullptr,
     "list: the records as tab-separated values (class, library)\n"
     "after one header line"},
    kVerbose,
};

// --set and --delete may be repeated and mixed, and their order matters. That order survives only
// in Arguments::given: value("set") returns the last --set alone, so edits have to be read from
// the list itself.
constexpr Option kTagsOptions[] = {
    {0, "dir", "N", "the directory to edit, from 0"},
    {0, "set", "TAG=TYPE:VALUE[,VALUE...]", "give TAG (a name or a number) the values of TYPE"},
    {0, "delete", "TAG", "remove TAG from the directory"},
    kVerbose,
};

// Both values are codes passed on as text, and their meanings are listed only in these help lines.
// --verbosity is unrelated to kVerbose, which this command does not take: long names must match in
// full, so --verbose and -v are unknown options here.
constexpr Option kVersionsOptions[] = {
    {0, "reason", "R",
     "why the check runs, as the log says: 0 start-up (default),\n"
     "1 first use, 2 an error, 3 an occasional check"},
    {0, "verbosity", "V",
     "which results are reported: 0 every file (default), 1 files\n"
     "older than expected by more than a build number, or newer by\n"
     "a major or minor version, 2 files that differ in more than\n"
     "the build number"},
};

// --output is the one option in these arrays with a short form besides kVerbose. In "-o -" the
// dash is taken as the option's value and does not become an operand. --size is likewise a single
// value, with the x inside it, as in 800x600.
constexpr Option kViewOptions[] = {
    {'o', "output", "OUT",
     "write what a window of the page shows as a PNG or BMP file,\n"
     "by the extension of OUT (-: PNG on standard output); a\n"
     "picture of greys only is an 8-bit grey one"},
    {0, "window", nullptr,
     "show the page in a desktop window that fits the screen\n"
     "(+/- zoom, r rotates, arrows scroll, q closes; Ctrl+C\n"
     "copies, Ctrl+V pastes, Ctrl+P prints, Ctrl+O opens)"},
    {0, "page", "N", "the page, from 1 (default 1)"},
    {0, "zoom", "P", "the zoom in percent, above 0 and at most 10000 (default 100)"},
    {0, "rotate", "R", "turn the page clockwise by R degrees: 0, 90, 180 or 270"},
    {0, "region", "L,T,R,B", "show only that rectangle of the page (page pixels)"},
    {0, "gray", nullptr,
     "draw bilevel pages shown smaller than their size in greys,\n"
     "each pixel the average of the page pixels it covers (grey\n"
     "and colour pages are shown as they are)"},
    {0, "size", "WxH",
     "the window's size, each side from 1 to 16384 (default: the\n"
     "size of what is shown)"},
};

// The fields follow the order of Command: name, summary, synopsis, description, options, examples,
// run. A summary is written in lower case without a full stop, because printHelp raises its first
// letter and adds the stop, while printSummary shows it as it is. Continuation lines of a synopsis
// carry their own blanks. Examples must come in pairs of lines, a command and then what it does.
// An empty {} for the options leaves just -h, --help in the help. Names have to differ, since
// findCommand returns the first match, and should fit the 11 columns of the summary.
constexpr Command kCommands[] = {
    {"classes", "print the class tree of the kernel library and of its class libraries",
     "vexo classes [--tsv]\n"
     "vexo classes --methods [CLASS]",
     "Registers every class of the kernel library and of the class libraries its class\n"
     "location table names, and prints the class tree: instance size, slice offset,\n"
     "method counts and the library of each class.",
     kClassesOptions, "vexo classes --methods Baron\nthe instance methods of Baron", runClasses},
    {"convert", "convert a BMP or PNG image through a raw image",
     "vexo convert IN OUT [--bits 1|4|8|24] [--region L,T,R,B] [--invert]",
     "Reads the BMP (1, 4, 8, 16 or 24 bits per pixel) or PNG image IN and writes it to\n"
     "OUT as BMP or PNG, by its extension.",
     kConvertOptions, "vexo convert in.png out.bmp --bits 8\nan 8-bit BMP copy of a PNG image",
     runConvert},
    {"doc", "list, split and merge TIFF documents",
     "vexo doc FILE [--pages]\n"
     "vexo doc FILE --split DIR [--overwrite] [-v]\n"
     "vexo doc [FILE] --merge OUT IN... [-v]",
     "Page operations through the TIFF document engine.", kDocOptions,
     "vexo doc letter.tif --split pages\none TIFF file a page in pages/", runDoc},
    {"errors", "print the kernel's message table, or a message file's", "vexo errors [--file FILE]",
     "Prints each message as its id, its help context and its text, a tab between them.",
     kErrorsOptions, "vexo errors\nthe kernel's message table", runErrors},
    {"help", "show the usage of a command",
     "vexo help [COMMAND]\n"
     "vexo help --all",
     "Shows what vexo COMMAND --help shows, or without COMMAND what vexo --help shows.",
     kHelpOptions, "vexo help table\nthe usage of vexo table", runHelp},
    {"ocr", "print the text of a TIFF page or of a region of it",
     "vexo ocr FILE [--page N] [--region L,T,R,B] [--time-budget MS]\n"
     "         [--memory-budget MIB]",
     "Recognises the text of a page of the TIFF file FILE through the recognition\n"
     "engine (Tesseract) and prints it.",
     kOcrOptions, "vexo ocr letter.tif --page 2\nthe text of the second page", runOcr},
    {"print", "print an image or a TIFF page through the display engine",
     "vexo print FILE [--printer NAME] [--page N] [--region L,T,R,B]",
     "Prints a BMP or PNG image or a page of a TIFF file, whole or a region of it,\n"
     "through the display engine (a TIFF page by the road vexo view takes).",
     kPrintOptions, "vexo print letter.tif --page 1\nthe first page on the default printer",
     runPrint},
    {"printers",
     "list the print service's printers",
     "vexo printers",
     "Prints each printer of the print service (CUPS) with its device, the default one\n"
     "marked with *, and then the default. No printer, or no print service, is an error.",
     {},
     "vexo printers\nthe printers and the default",
     runPrinters},
    {"protocols",
     "import, export and list the protocol table of the registry",
     "vexo protocols list\n"
     "vexo protocols import FILE\n"
     "vexo protocols export FILE",
     "list prints each protocol with its default personality, and each personality\n"
     "with its technology; import reads the protocols of an initialization file into\n"
     "the registry store, export writes the store's protocols into one.",
     {},
     "vexo protocols import share/vexo/protocols.ini\nthe protocols the engines offer, into the "
     "registry",
     runProtocols},
    {"props",
     "print the properties a persisted collection stream holds",
     "vexo props FILE",
     "Prints each property of the stream: class, name, id, flags and value, the\n"
     "properties of a nested collection indented under it; a stream the reader refuses\n"
     "ends the listing with the error it met.",
     {},
     "vexo props saved.bin\neach property the stream holds",
     runProps},
    {"reduce", "reduce a BMP or PNG image to 1, 4 or 8 bits per pixel",
     "vexo reduce IN OUT [--bits 1|4|8] [--palette white|black|adaptive|refined]\n"
     "            [--dither none|noise|ordered|diffusion] [--format bmp|png]\n"
     "            [--compression fast|small] [--threads N]",
     "Reduces the BMP or PNG image IN (4, 8 or 24 bits per pixel; PNG is read as\n"
     "24-bit colour) and writes OUT as BMP or PNG. IN - reads standard input, OUT -\n"
     "writes standard output.",
     kReduceOptions,
     "vexo reduce photo.png photo-1.png --bits 1 --dither ordered\na dithered bilevel copy",
     runReduce},
    {"scan", "scan pages into a TIFF file",
     "vexo scan OUT.tif [--device D] [--pages N] [--resolution R] [--mode M]\n"
     "          [--source S] [--depth B] [-v]\n"
     "vexo scan --list",
     "Scans pages through the scanner engine (SANE) into OUT.tif, which is replaced\n"
     "when it exists. No scanner is an error.",
     kScanOptions, "vexo scan --list\nthe scanners SANE sees", runScan},
    {"table", "list and edit the class location tables",
     "vexo table list [TABLE] [--tsv]\n"
     "vexo table find CLASS [TABLE]\n"
     "vexo table insert CLASS LIBRARY [TABLE] [-v]\n"
     "vexo table remove CLASS [TABLE] [-v]\n"
     "vexo table load FILE [TABLE] [-v]\n"
     "vexo table save FILE [TABLE]\n"
     "vexo table paths",
     "TABLE is one of --user, --site, --shipped and --file TABLE. list, find and save\n"
     "without TABLE read the table programs see: the shipped one, merged with the\n"
     "installation's, the user's and each file of VEXO_CLASS_TABLE, in that order.\n"
     "insert, remove and load change one table, the user's unless TABLE says otherwise,\n"
     "and save it: insert adds or replaces the record of CLASS, remove takes it out,\n"
     "load merges every record of the table file FILE into the table. save writes the\n"
     "table into the table file FILE. paths prints where the user's and the\n"
     "installation's tables are.\n"
     "CLASS has at most 19 characters, LIBRARY at most 12 and no folder: the library is\n"
     "found by name (THERMO.DLL as THERMO.DLL in any case, or as libthermo.so) in\n"
     "VEXO_LIBRARY_PATH, beside the program, beside the kernel library and in its\n"
     "vexo/ folder, then by the dynamic loader.",
     kTableOptions,
     "vexo table insert Thermo THERMO.DLL\n"
     "class Thermo, found in libthermo.so, for every later program of this user\n"
     "vexo table list --user\n"
     "the user's own records",
     runTable},
    {"tags", "list and edit the tags of a TIFF file",
     "vexo tags FILE\n"
     "vexo tags FILE --dir N (--set TAG=TYPE:VALUE[,VALUE...] | --delete TAG)...\n"
     "          [-v]",
     "Lists the directories of a TIFF or BigTIFF file and their tags as tiffdump does:\n"
     "each tag's name (or number) and id, type and code, count, and at most 24 values.\n"
     "With --dir, makes the edits in the order given and writes the directory once,\n"
     "only when every edit succeeded. TYPE is one of BYTE, ASCII, SHORT, LONG,\n"
     "RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD, LONG8,\n"
     "SLONG8 and IFD8 (or its number); an ASCII value is the whole text after the\n"
     "colon, a RATIONAL one N or N/D.",
     kTagsOptions,
     "vexo tags letter.tif\nthe directories of a TIFF file and their tags\n"
     "vexo tags letter.tif --dir 0 --set Artist=ASCII:me\nthe first directory's Artist set to "
     "\"me\"",
     runTags},
    {"versions", "run a version check on a library",
     "vexo versions LIBRARY [--reason R] [--verbosity V]",
     "Loads the library, compares the versions of the files it depends on with the ones\n"
     "it expects, and prints the log lines a report of the check would write.",
     kVersionsOptions, "vexo versions VEXO32.DLL\nthe version check of the kernel library",
     runVersions},
    {"view", "show a page of a TIFF file through the display engine",
     "vexo view FILE (-o OUT | --window) [--page N] [--zoom P] [--rotate R]\n"
     "          [--region L,T,R,B] [--gray] [--size WxH]",
     "Shows a page of a TIFF file through the display engine, written into an image\n"
     "file or in a desktop window. It only reads: without a writable configuration\n"
     "folder the engines are matched from the shipped protocols in memory.",
     kViewOptions,
     "vexo view samples/letter.tif --zoom 25 --gray -o letter.png\nthe first page at a quarter of "
     "its size, in greys",
     runView},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. It copies
// nothing, and pointers to its rows stay good for the whole run.
std::span<const Command> commandTable() { return kCommands; }

// Serves three requests in turn: --all, no operand, and one command name. The command lines go to
// standard output, as with --help, while faults go through usageError to standard error with
// status 2.
int runHelp(const Arguments& arguments) {
  // With 0 required, a missing COMMAND is accepted; a second operand is reported. Past this point
  // there is at most one operand, so reading operands[0] after the empty check is enough.
  if (int status = checkOperands(arguments, {"COMMAND"}, 0)) return status;
  if (arguments.has("all")) {
    // checkOperands lets one operand through, so the clash of --all with a COMMAND has to be
    // caught here.
    if (!arguments.operands.empty()) return usageError("--all takes no COMMAND");
    printSynopses(stdout);
    return 0;
  }
  // Has to come before the lookup below, which reads the first operand.
  if (arguments.operands.empty()) {
    printSummary(stdout);
    return 0;
  }
  const Command* command = findCommand(arguments.operands[0]);
  // findCommand wants the exact name, so a shortened or capitalised one such as "Table" ends here.
  if (!command) return usageError("unknown command '%s'", arguments.operands[0]);
  // The same call parseArguments makes for --help, so both ways of asking print the same text.
  printHelp(*command, stdout);
  return 0;
}

}  // namespace vexo::tool
