// vexo tags edits as a user makes them: how numbers are read, and edits of
// one file made side by side.
#include <gtest/gtest.h>

#include <string>

#include "tifftag/tiff_files.h"
#include "tifftag/tool_run.h"

namespace vexo::test {
namespace {

Bytes onePage() {
  return tiffFile(false, {{numbers(false, 256, VX_TIFF_SHORT, {4}), ascii(305, "tool")}});
}

// Numbers are decimal, or hexadecimal after 0x: a leading zero is no octal.
TEST(TagsTool, NumbersAreDecimalOrHexadecimal) {
  TempDir dir;
  struct Accepted {
    const char* arguments;
    const char* says;
  };
  const Accepted accepted[] = {
      {"--dir 0 --set ImageWidth=LONG:010", "+ ImageWidth (256) LONG (4) 1<10>"},
      {"--dir 0 --set ImageWidth=LONG:08", "+ ImageWidth (256) LONG (4) 1<8>"},
      {"--dir 0 --set ImageWidth=LONG:0x10", "+ ImageWidth (256) LONG (4) 1<16>"},
      {"--dir 0 --set ImageWidth=SSHORT:-010,-0X1f", "+ ImageWidth (256) SSHORT (8) 2<-10 -31>"},
      {"--dir 0 --set XResolution=RATIONAL:030/010", "+ XResolution (282) RATIONAL (5) 1<3>"},
      {"--dir 00 --set 0400=BYTE:7", "+ 400 (0x190) BYTE (1) 1<0x7>"},
      {"--dir 0 --set 0x190=BYTE:0x7", "+ 400 (0x190) BYTE (1) 1<0x7>"},
      {"--dir 0 --set ImageWidth=004:1", "+ ImageWidth (256) LONG (4) 1<1>"},
      {"--dir 0 --delete 0x100", "- ImageWidth (256) SHORT (3) 1<4>"},
      {"--dir 0 --set XResolution=DOUBLE:010.5,0x1p3", "+ XResolution (282) DOUBLE (12) 2<10.5 8>"},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.arguments);
    writeFile(dir.path() + "/file.tif", onePage());
    ToolRun edited = vexoTags(dir.path(), "file.tif " + std::string(c.arguments));
    EXPECT_EQ(edited.status, 0) << edited.errors;
    EXPECT_NE(edited.out.find(c.says), std::string::npos) << edited.out;
  }
  Bytes file = onePage();
  writeFile(dir.path() + "/file.tif", file);
  for (const char* refused :
       {"--dir 0 --set ImageWidth=LONG:09x", "--dir 0 --set ImageWidth=LONG:0x",
        "--dir 0 --set ImageWidth=LONG:' 5'", "--dir 0 --set ImageWidth=LONG:5.0",
        "--dir 0 --set ImageWidth=LONG:-", "--dir 0 --set ImageWidth=LONG:0x-5",
        "--dir 0 --set ImageWidth=LONG:0xfffffffff", "--dir 0 --set ImageWidth=LONG:-1",
        "--dir 0 --set ImageWidth=SHORT:1e3", "--dir 0 --set XResolution=FLOAT:' 1.5'", "--dir ' 0' --delete 256", "--dir -0x1 --delete 256",
        "--dir 0 --delete 0x10000", "--dir 0 --delete -0"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(vexoTags(dir.path(), "file.tif " + std::string(refused)).status, 2);
    EXPECT_TRUE(readFile(dir.path() + "/file.tif") == file) << "the file changed";
  }
}

} // namespace
} // namespace vexo::test
