#ifndef VEXO_TOOLS_COMMANDS_H
#define VEXO_TOOLS_COMMANDS_H

namespace vexo::tool {
// Each command gets its own argv (argv[0] is the command name) and returns
// the process exit status.
int runClasses(int argc, char** argv);
int runConvert(int argc, char** argv);
int runDoc(int argc, char** argv);
int runErrors(int argc, char** argv);
int runOcr(int argc, char** argv);
int runPrint(int argc, char** argv);
int runPrinters(int argc, char** argv);
int runProtocols(int argc, char** argv);
int runProps(int argc, char** argv);
int runReduce(int argc, char** argv);
int runScan(int argc, char** argv);
int runTable(int argc, char** argv);
int runTags(int argc, char** argv);
int runVersions(int argc, char** argv);
int runView(int argc, char** argv);

// Each command's usage, which `vexo COMMAND --help` and `vexo help COMMAND`
// print on standard output.
extern const char kClassesUsage[];
extern const char kConvertUsage[];
extern const char kDocUsage[];
extern const char kErrorsUsage[];
extern const char kOcrUsage[];
extern const char kPrintUsage[];
extern const char kPrintersUsage[];
extern const char kProtocolsUsage[];
extern const char kPropsUsage[];
extern const char kReduceUsage[];
extern const char kScanUsage[];
extern const char kTableUsage[];
extern const char kTagsUsage[];
extern const char kVersionsUsage[];
extern const char kViewUsage[];
} // namespace vexo::tool

#endif
