// The commands of the vexo tool, one run procedure each; the command table
// (tools/vexo/commands.cpp) holds their names, options and usage, and the
// command line (tools/vexo/cli.cpp) calls the one named.
#ifndef VEXO_TOOLS_COMMANDS_H
#define VEXO_TOOLS_COMMANDS_H

#include "tools/vexo/cli.h"

namespace vexo::tool {
// Each command's run procedure: its arguments parsed by the command table's
// options; the process exit status.
int runClasses(const Arguments& arguments);
int runConvert(const Arguments& arguments);
int runDoc(const Arguments& arguments);
int runErrors(const Arguments& arguments);
int runHelp(const Arguments& arguments);
int runOcr(const Arguments& arguments);
int runPrint(const Arguments& arguments);
int runPrinters(const Arguments& arguments);
int runProtocols(const Arguments& arguments);
int runReduce(const Arguments& arguments);
int runProps(const Arguments& arguments);
int runScan(const Arguments& arguments);
int runTable(const Arguments& arguments);
int runTags(const Arguments& arguments);
int runVersions(const Arguments& arguments);
int runView(const Arguments& arguments);
}  // namespace vexo::tool

#endif
