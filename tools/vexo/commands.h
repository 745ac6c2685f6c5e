#ifndef VEXO_TOOLS_COMMANDS_H
#define VEXO_TOOLS_COMMANDS_H

namespace vexo::tool {
// Each command gets its own argv (argv[0] is the command name) and returns
// the process exit status.
int runClasses(int argc, char** argv);
int runConvert(int argc, char** argv);
int runDoc(int argc, char** argv);
int runErrors(int argc, char** argv);
int runPrint(int argc, char** argv);
int runPrinters(int argc, char** argv);
int runProtocols(int argc, char** argv);
int runProps(int argc, char** argv);
int runReduce(int argc, char** argv);
int runTable(int argc, char** argv);
int runTags(int argc, char** argv);
int runVersions(int argc, char** argv);
} // namespace vexo::tool

#endif
