// What every command of the tool shares: the command table (each command's
// synopsis, options and description, the one source of its --help, its man
// page and the README's list), the option parser, and the reporter of
// faults, which gives every diagnostic one form on standard error:
// "vexo COMMAND: FILE: reason" for a file, "vexo COMMAND: what" otherwise.
#ifndef VEXO_TOOLS_CLI_H
#define VEXO_TOOLS_CLI_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace vexo::tool {

// An option as the help shows it and the parser takes it: -l, --name, or
// both; a value when `value` names one ("--zoom P", "--zoom=P", "-o OUT",
// "-oOUT"), a flag otherwise.
struct Option {
  char letter;        // 0: no short form
  const char* name;   // the long form without its dashes
  const char* value;  // the value's name in the help; null for a flag
  const char* help;   // lines, '\n' between them
};

// A command line taken apart: the options in the order given (an option
// given twice is there twice) and the operands. Options and operands mix in
// any order; "--" ends the options; "-" is an operand.
class Arguments {
 public:
  struct Given {
    const Option* option;
    const char* value;  // null for a flag
  };
  std::vector<Given> given;
  std::vector<const char*> operands;

  bool has(const char* name) const;
  // The value of the last `name` given, or null.
  const char* value(const char* name) const;
  bool verbose() const { return has("verbose"); }
};

struct Command {
  const char* name;
  const char* summary;      // one line: what the command does
  const char* synopsis;     // the command lines it takes, '\n' between them
  const char* description;  // paragraphs, or null
  std::span<const Option> options;
  const char* examples;  // pairs of lines: a command line, what it does
  int (*run)(const Arguments&);
};

// The command table, in the order of the help, and a command by its name.
std::span<const Command> commandTable();
const Command* findCommand(const char* name);

// `vexo COMMAND --help`: the synopsis, description, options and examples.
void printHelp(const Command& command, std::FILE* out);
// `vexo --help`: the commands and what each does.
void printSummary(std::FILE* out);
// `vexo help --all`: every command's synopsis with what it does (the
// README's list of the tool's commands).
void printSynopses(std::FILE* out);

// Parses the arguments after the command's name into `arguments`. -1 when
// the command is to run; otherwise the exit status: 0 after --help printed
// the help, 2 after a usage error was reported.
int parseArguments(const Command& command, int argc, char** argv, Arguments& arguments);

// The command running, whose name every diagnostic begins with.
void setRunningCommand(const char* name);
const char* runningCommand();

// "vexo COMMAND: what\n" on standard error.
__attribute__((format(printf, 1, 2))) void complain(const char* format, ...);
// "vexo COMMAND: FILE: reason\n" on standard error; false, for returning.
bool fileFault(const char* file, const char* reason);
// A usage error: "vexo COMMAND: what (vexo COMMAND --help shows the usage)"
// on standard error; 2, the exit status of a usage error.
__attribute__((format(printf, 1, 2))) int usageError(const char* format, ...);
// The usage error of an option value: "--OPTION takes EXPECTED, not 'VALUE'".
int badValue(const char* option, const char* value, const char* expected);
// The usage error of operands, whose names are `names` (the first
// `required` of them needed): the first one missing, or the first one too
// many. 0 when they are all there.
int checkOperands(const Arguments& arguments, std::initializer_list<const char*> names,
                  size_t required);

// The text of a kernel box, with the loader's own words after it when a
// library failed to load since `seen` (the loader's text when last looked
// at, which this updates): the box of a failed load gives only a code.
std::string withLoaderReason(const char* text, std::string& seen);

// Values: a whole number in [low, high], and L,T,R,B (each in [low, high]).
bool wholeNumber(const char* text, long low, long high, long& value);
bool rectangle(const char* text, long low, long high, int32_t region[4]);

}  // namespace vexo::tool

#endif
