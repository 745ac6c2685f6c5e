// The option parser, the help texts made from the command table, and the
// reporter every diagnostic goes through.
#include "tools/vexo/cli.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vexo/ascii.h>
#include <vexo/host.h>

namespace vexo::tool {
namespace {

// Turns a command line into options and operands, prints help from the command table and words the
// diagnostics. The running command is set first, because complain and usageError read that shared
// name for their prefix. parseArguments then looks each option up with findLong or findLetter and
// records it in Arguments, which has() and value() search by long name. Usage faults end in
// usageError, whose 2 can be returned directly as the exit status. wholeNumber and rectangle
// report nothing themselves and leave the wording to their caller.
const char* running = "";

// The column option help starts in.
constexpr size_t kHelpColumn = 24;

// The vfprintf call uses up `values`, so a caller cannot read them again afterwards. `after` goes
// through %s, so a percent sign in it is printed as it stands.
__attribute__((format(printf, 1, 0))) void vcomplain(const char* format, va_list values,
                                                     const char* after) {
  std::fprintf(stderr, "vexo%s%s: ", *running ? " " : "", running);
  std::vfprintf(stderr, format, values);
  std::fprintf(stderr, "%s\n", after);
}

// "  -o, --output OUT" / "      --page N": GNU's columns.
std::string optionTerm(const Option& option) {
  std::string term = "  ";
  // Without a letter, four blanks stand where "-o, " would, so the long names share one column.
  if (option.letter)
    term += std::string("-") + option.letter + (option.name ? ", " : "");
  else
    term += "    ";
  if (option.name) term += std::string("--") + option.name;
  if (option.value) term += std::string(" ") + option.value;
  return term;
}

// Lines of `text`, each after `indent` blanks.
void printIndented(std::FILE* out, const char* text, size_t indent) {
  for (const char* line = text; *line;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    // An empty line gets width 0, so it carries no trailing blanks.
    std::fprintf(out, "%*s%.*s\n", length ? static_cast<int>(indent) : 0, "",
                 static_cast<int>(length), line);
    // Without a newline this stops on the terminator, which ends the loop; a final newline
    // therefore adds no empty line.
    line += length + (end ? 1 : 0);
  }
}

// No command lists this option: the parser and printHelp add it themselves. The parser recognises
// it by address, so both lookups must yield this very object.
constexpr Option kHelpOption{'h', "help", nullptr, "show this help and exit"};

// `name` may run on into "=value", hence the explicit length. Lengths must be equal, so --out does
// not match "output".
const Option* findLong(const Command& command, const char* name, size_t length) {
  for (const Option& option : command.options)
    if (option.name && std::strlen(option.name) == length &&
        std::strncmp(option.name, name, length) == 0)
      return &option;
  return nullptr;
}

// Long-only options have letter 0, which the parser never asks for: a lone "-" has already become
// an operand.
const Option* findLetter(const Command& command, char letter) {
  for (const Option& option : command.options)
    if (option.letter == letter) return &option;
  return nullptr;
}

}  // namespace

bool Arguments::has(const char* name) const {
  for (const Given& g : given)
    if (g.option->name && std::strcmp(g.option->name, name) == 0) return true;
  return false;
}

// Runs through the whole list instead of stopping at a match, so --page 1 --page 2 gives "2". Null
// can mean a flag or an option not given; has() tells the two apart.
const char* Arguments::value(const char* name) const {
  const char* last = nullptr;
  for (const Given& g : given)
    if (g.option->name && std::strcmp(g.option->name, name) == 0) last = g.value;
  return last;
}

const Command* findCommand(const char* name) {
  for (const Command& command : commandTable())
    if (std::strcmp(command.name, name) == 0) return &command;
  return nullptr;
}

void printHelp(const Command& command, std::FILE* out) {
  const char* lead = "usage: ";
  for (const char* line = command.synopsis; *line;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    std::fprintf(out, "%s%.*s\n", lead, static_cast<int>(length), line);
    lead = "       ";
    line += length + (end ? 1 : 0);
  }
  // The summary must hold at least one character, since the rest is printed from the second one
  // on.
  std::fprintf(out, "\n%c%s.\n", vxAsciiUpper(command.summary[0]), command.summary + 1);
  if (command.description) {
    std::fputc('\n', out);
    printIndented(out, command.description, 0);
  }
  std::fputs("\noptions:\n", out);
  auto printOption = [out](const Option& option) {
    std::string term = optionTerm(option);
    // At least two blanks must separate the term from its help: 22 characters still fit before
    // column 24, while 23 put the help on the next line.
    if (term.size() + 2 > kHelpColumn)
      std::fprintf(out, "%s\n%*s", term.c_str(), static_cast<int>(kHelpColumn), "");
    else
      std::fprintf(out, "%-*s", static_cast<int>(kHelpColumn), term.c_str());
    const char* first = std::strchr(option.help, '\n');
    std::fprintf(
        out, "%.*s\n",
        first ? static_cast<int>(first - option.help) : static_cast<int>(std::strlen(option.help)),
        option.help);
    if (first) printIndented(out, first + 1, kHelpColumn);
  };
  for (const Option& option : command.options) printOption(option);
  printOption(kHelpOption);
  if (command.examples && *command.examples) {
    std::fputs("\nexamples:\n", out);
    // The roles simply alternate, so an empty line among the examples would swap command lines and
    // explanations from there on.
    bool isCommandLine = true;
    for (const char* line = command.examples; *line; isCommandLine = !isCommandLine) {
      const char* end = std::strchr(line, '\n');
      size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
      std::fprintf(out, "%s%.*s\n", isCommandLine ? "  " : "      ", static_cast<int>(length),
                   line);
      line += length + (end ? 1 : 0);
    }
  }
}

void printSummary(std::FILE* out) {
  std::fputs(
      "usage: vexo COMMAND [ARGUMENTS]\n"
      "       vexo COMMAND --help\n"
      "       vexo --help | --version\n"
      "\n"
      "The VEXO command-line container and toolbox. vexo help COMMAND shows the usage\n"
      "and options of a command, vexo help --all the command lines of every command.\n"
      "\n"
      "commands:\n",
      out);
  for (const Command& command : commandTable())
    std::fprintf(out, "  %-11s %s\n", command.name, command.summary);
  std::fputs(
      "\n"
      "options:\n"
      "  -h, --help  show this help and exit\n"
      "  --version   show the version and exit\n",
      out);
}

void printSynopses(std::FILE* out) {
  for (const Command& command : commandTable()) {
    printIndented(out, command.synopsis, 0);
    std::fprintf(out, "        %s\n", command.summary);
  }
}

// Works from left to right and returns at the first fault or --help, whichever comes first.
// `arguments` keeps pointers into argv and the option table, so both must outlive it; entries
// added before a fault stay in it.
int parseArguments(const Command& command, int argc, char** argv, Arguments& arguments) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      arguments.operands.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const Option* option = nullptr;
    const char* value = nullptr;  // attached: --name=value, -lvalue
    if (arg[1] == '-') {
      const char* name = arg + 2;
      // Only the first '=' splits, so --set=Artist=ASCII:me has the value "Artist=ASCII:me".
      const char* equals = std::strchr(name, '=');
      size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
      option = findLong(command, name, length);
      if (!option && length == 4 && std::strncmp(name, "help", 4) == 0) option = &kHelpOption;
      if (!option) return usageError("unknown option '--%.*s'", static_cast<int>(length), name);
      if (equals) {
        if (!option->value) return usageError("option '--%s' takes no value", option->name);
        // For "--name=" this is an empty string, not null, so the next argument is not taken as
        // the value.
        value = equals + 1;
      }
    } else {
      option = arg[1] == 'h' ? &kHelpOption : findLetter(command, arg[1]);
      if (!option) return usageError("unknown option '-%c'", arg[1]);
      // Letters are not bundled: whatever follows one is its value, so -oOUT gives "OUT", and
      // after a flag it is an error.
      if (arg[2]) {
        if (!option->value)
          return usageError("option '-%c' takes no value (give each flag apart)", arg[1]);
        value = arg + 2;
      }
    }
    if (option == &kHelpOption) {
      printHelp(command, stdout);
      return 0;
    }
    if (option->value && !value) {
      if (i + 1 == argc) return usageError("option '%s' needs a value (%s)", arg, option->value);
      // Taken without looking at it, so a value may begin with a dash: -o - gives "-".
      value = argv[++i];
    }
    arguments.given.push_back({option, value});
  }
  return -1;
}

// Keeps the pointer, not a copy, so the name must stay valid while diagnostics can be written.
void setRunningCommand(const char* name) { running = name ? name : ""; }
const char* runningCommand() { return running; }

void complain(const char* format, ...) {
  va_list values;
  va_start(values, format);
  vcomplain(format, values, "");
  va_end(values);
}

bool fileFault(const char* file, const char* reason) {
  complain("%s: %s", file, reason);
  return false;
}

int usageError(const char* format, ...) {
  std::string after = std::string(" (vexo ") + (*running ? running : "") + (*running ? " " : "") +
                      "--help shows the usage)";
  va_list values;
  va_start(values, format);
  vcomplain(format, values, after.c_str());
  va_end(values);
  return 2;
}

int badValue(const char* option, const char* value, const char* expected) {
  return usageError("--%s takes %s, not '%s'", option, expected, value);
}

// `required` must not exceed the number of names, because the count given is the index of the
// missing one. With {IN, OUT} and 2, one operand reports OUT and three report the third.
int checkOperands(const Arguments& arguments, std::initializer_list<const char*> names,
                  size_t required) {
  size_t given = arguments.operands.size();
  if (given > names.size())
    return usageError("unexpected operand '%s'", arguments.operands[names.size()]);
  if (given < required) return usageError("%s is missing", names.begin()[given]);
  return 0;
}

std::string withLoaderReason(const char* text, std::string& seen) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::string reason = vxLoaderError();
  // A text equal to the last one seen counts as old, so a repeated failure with the same words
  // adds nothing.
  if (reason.empty() || reason == seen) return line;
  seen = reason;
  return line + " " + reason;
}

bool wholeNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an earlier error would make a good
  // number fail.
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  // "12x" fails on what is left over and an empty text on having no digits; `value` is untouched
  // in either case.
  if (end == text || *end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Each number is checked by itself against the range, which must lie within int32_t for the cast.
// On failure, the numbers before the bad one are already stored in `region`.
bool rectangle(const char* text, long low, long high, int32_t region[4]) {
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < low || value > high || *end != (i < 3 ? ',' : '\0'))
      return false;
    region[i] = static_cast<int32_t>(value);
    // Steps over the comma; after the fourth number the pointer is not read again.
    text = end + 1;
  }
  return true;
}

}  // namespace vexo::tool
