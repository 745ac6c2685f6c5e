// Protocol matchmaking: importing initialization files into the registry
// store, making personality modules from it, exporting it again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/match.h>

#include "support/kernel_fixture.h"

namespace {
// TestPersonality: remembers the technology class it was told.
struct PersonalitySlice {
  // Room for 63 characters and the terminator. getTMName hands out a pointer into this array, so a
  // caller must copy the name before the module is deleted, as tmNameOf does.
  char tmName[64];
};
ClassRecord* implTestPersonality = nullptr;
}  // namespace

VX_METHOD(TestPersonality, setTMName, PersonalitySlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  // Longer names are cut at 63 characters. A null is recorded as "(null)", which keeps it apart
  // from a name without characters.
  std::snprintf(self->tmName, sizeof self->tmName, "%s", name ? name : "(null)");
  return 0;
}
VX_METHOD(TestPersonality, getTMName, PersonalitySlice) {
  return reinterpret_cast<VXWORD>(self->tmName);
}
VX_METHOD_TABLE(testPersonalityMethods, {"getTMName", 0, 0}, {"setTMName", 0, 1});
VX_REGISTER(TestPersonality) {
  return vx::registerClass(&implTestPersonality, "TestPersonality", "Object",
                           sizeof(PersonalitySlice), &testPersonalityMethods, nullptr);
}
VX_REGISTER(OtherPersonality) {
  static ClassRecord* impl = nullptr;
  return vx::registerClass(&impl, "OtherPersonality", "TestPersonality", 0, nullptr, nullptr);
}

namespace vexo::test {
namespace {

using Lines = std::vector<std::string>;

// Orphan has no [Protocol2] section and Scanner's personality has no technology line, so the
// expected tree holds a protocol without a default and a personality without a technology.
constexpr char kSample[] =
    "[Protocols]\n"
    "total=3\n"
    "Protocol0=Viewer\n"
    "Protocol1=Scanner\n"
    "Protocol2=Orphan\n"
    "\n"
    "[Protocol0]\n"
    "default=TestPersonality\n"
    "total=2\n"
    "Personality0=TestPersonality\n"
    "Personality1=OtherPersonality\n"
    "TestPersonality=DisplayEngine\n"
    "OtherPersonality=OtherEngine\n"
    "\n"
    "[Protocol1]\n"
    "default=TestPersonality\n"
    "total=1\n"
    "Personality0=TestPersonality\n";

class MatchTest : public KernelTest {
 protected:
  // Binary mode keeps the CRLF and zero bytes of the damaged files as given. The temporary stream
  // is closed at the end of its statement, so the file is complete before its path is returned.
  std::string write(const std::string& name, const std::string& contents) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // Called with a null personality for the protocol's own row, which carries the default, and with
  // a name for each of its personalities, which carry the technology.
  static void visit(void* context, const char* protocol, const char* personalityDefault,
                    const char* personality, const char* technology) {
    auto* lines = static_cast<Lines*>(context);
    if (!personality)
      lines->push_back(std::string(protocol) + " default=" + personalityDefault);
    else
      lines->push_back(std::string(protocol) + " " + personality + " -> " + technology);
  }
  // A negative answer from MatchEnum means that the store couldn't be read; the marker line keeps
  // that apart from a readable store without protocols.
  Lines tree() {
    Lines lines;
    if (MatchEnum(&visit, &lines) < 0) return {"(unreadable)"};
    return lines;
  }
  std::string tmNameOf(ObjectRecord* module) {
    return reinterpret_cast<const char*>(vxSendMeth(nullptr, module, "getTMName"));
  }
  void useRegistry(const std::string& path) { setenv("VEXO_REGISTRY", path.c_str(), 1); }

  const Lines kSampleTree = {"Viewer default=TestPersonality",
                             "Viewer TestPersonality -> DisplayEngine",
                             "Viewer OtherPersonality -> OtherEngine",
                             "Scanner default=TestPersonality",
                             "Scanner TestPersonality -> ",
                             "Orphan default="};
};

TEST_F(MatchTest, ImportBuildsTheProtocolTree) {
  EXPECT_EQ(tree(), Lines{});
  EXPECT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  EXPECT_EQ(tree(), kSampleTree);
  // Importing again changes nothing.
  EXPECT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  EXPECT_EQ(tree(), kSampleTree);
}

TEST_F(MatchTest, StartUpImportsVexoIniFromTheWindowsDirectoryAndRemovesIt) {
  // The fixture has the kernel running already. It is stopped here because the import happens in
  // vxInitialize, and the file has to be in place before that.
  vxTerminate();
  std::string ini = dir.windows() + "/VEXO.INI";
  std::ofstream(ini) << kSample;
  chmod(ini.c_str(), 0444);
  vxInitialize();
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_EQ(tree(), kSampleTree);
}

TEST_F(MatchTest, MakeCreatesThePersonalityAndTellsItsTechnology) {
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  // A null personality picks the protocol's default: Viewer gives TestPersonality, which maps to
  // DisplayEngine. Names match without regard to case. A backslash doesn't let a caller step down
  // the tree, so Viewer\TestPersonality is not taken as a protocol.
  const struct {
    const char* protocol;
    const char* personality;
    const char* className;  // null: no module
    const char* technology;
  } cases[] = {
      {"Viewer", nullptr, "TestPersonality", "DisplayEngine"},
      {"viewer", "", "TestPersonality", "DisplayEngine"},
      {"Viewer", "OtherPersonality", "OtherPersonality", "OtherEngine"},
      {"Scanner", nullptr, "TestPersonality", ""},  // activation will fail
      {"Viewer", "NoSuchPersonality", nullptr, nullptr},
      {"Orphan", nullptr, nullptr, nullptr},  // no default personality
      {"Unknown", nullptr, nullptr, nullptr},
      {"Viewer\\TestPersonality", nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ObjectRecord* module = MatchMake(&error, c.protocol, c.personality);
    std::string label = std::string(c.protocol ? c.protocol : "(null)") + "/" +
                        (c.personality ? c.personality : "(null)");
    if (!c.className) {
      EXPECT_EQ(module, nullptr) << label;
      continue;
    }
    ASSERT_NE(module, nullptr) << label;
    EXPECT_STREQ(module->cls->name, c.className) << label;
    EXPECT_EQ(tmNameOf(module), c.technology) << label;
    vxDelObject(nullptr, module);
  }
  // The rows that made no module were silent too: no error object and no message box.
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MatchTest, ExportThenImportReproducesTheTree) {
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  std::string exported = dir.path() + "/exported.ini";
  // MatchTerm answers 0 although the file is written; the import further down is what proves the
  // export.
  EXPECT_EQ(MatchTerm(exported.c_str()), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Attempt to call MatchTerm");
  EXPECT_EQ(boxes.boxes[0].caption, "Tessary Error");
  EXPECT_EQ(boxes.boxes[0].style & VX_MB_ICONERROR, static_cast<unsigned>(VX_MB_ICONERROR));

  useRegistry(dir.path() + "/second.db");
  EXPECT_EQ(tree(), Lines{"(unreadable)"});  // no table yet
  EXPECT_EQ(MatchInit(exported.c_str()), 1);
  EXPECT_EQ(tree(), kSampleTree);
}

// Damaged files import what they hold and never reach beyond the protocol
// tree.
TEST_F(MatchTest, DamagedFilesImportWhatTheyCan) {
  const std::string longName(40, 'L');
  // Gaps in the numbering are skipped: with total=5 and only Protocol1 there, P is still imported.
  // Names keep 31 of their 40 characters. An entry whose name holds a backslash is dropped alone,
  // and its neighbours stay. The junk row gives its length, 46, because a std::string made from
  // the bare literal would stop at the zero byte after the first line.
  const struct {
    const char* what;
    std::string contents;
    Lines expected;
  } cases[] = {
      {"no sections", "", {}},
      {"no Protocols section", "[Protocol0]\ndefault=A\n", {}},
      {"totals beyond the keys",
       "[Protocols]\ntotal=5\nProtocol1=P\n[Protocol1]\ntotal=9\nPersonality2=Q\nQ=T\n",
       {"P default=", "P Q -> T"}},
      {"negative total", "[Protocols]\ntotal=-3\nProtocol0=P\n", {}},
      {"names over 31 characters",
       "[Protocols]\ntotal=1\nProtocol0=" + longName + "\n[Protocol0]\ndefault=" + longName +
           "\ntotal=1\nPersonality0=Q\nQ=" + longName + "\n",
       {longName.substr(0, 31) + " default=" + longName.substr(0, 31),
        longName.substr(0, 31) + " Q -> " + longName.substr(0, 31)}},
      {"CRLF and no final newline",
       "[Protocols]\r\ntotal=1\r\nProtocol0=P\r\n[Protocol0]\r\ndefault=Q\r\ntotal=1\r\n"
       "Personality0=Q\r\nQ=T",
       {"P default=Q", "P Q -> T"}},
      {"names that would be paths",
       "[Protocols]\ntotal=2\nProtocol0=A\\B\nProtocol1=P\n[Protocol1]\ntotal=2\n"
       "Personality0=..\\..\\X\nPersonality1=Q\nQ=T\n",
       {"P default=", "P Q -> T"}},
      {"binary junk",
       std::string("[Protocols]\n\x00\xff\x01junk\ntotal=1\nProtocol0=P\x7f\n\xfe\xfe=\n[", 46),
       {"P\x7f default="}},
  };
  for (const auto& c : cases) {
    // Each row gets its own store, numbered by its position (0.db, 1.db and so on). c must stay a
    // reference for the pointer difference to give that index.
    useRegistry(dir.path() + "/" + std::to_string(&c - cases) + ".db");
    EXPECT_EQ(MatchInit(write("damaged.ini", c.contents).c_str()), 1) << c.what;
    EXPECT_EQ(tree(), c.expected) << c.what;
  }
}

// Only the entries present cost anything: every one of them is imported,
// however far the totals and indexes reach.
TEST_F(MatchTest, HugeTotalsImportEveryEntryPresent) {
  ASSERT_EQ(
      MatchInit(write("huge.ini",
                      "[Protocols]\ntotal=2147483647\nProtocol0=P\nProtocol2000000000=Far\n"
                      "Protocol02=NotAnIndex\nprotocol0=Duplicate\n"
                      "[Protocol0]\ntotal=2147483647\nPersonality0=Q\nPersonality1999999999=R\n"
                      "[Protocol2000000000]\ndefault=X\n")
                    .c_str()),
      1);
  // Far, with index 2000000000, follows P, with index 0. Protocol02 has a leading zero and is no
  // index, and protocol0 repeats Protocol0 in another case and loses to the first. Q and R have no
  // technology lines and come out without one.
  EXPECT_EQ(tree(), (Lines{"P default=", "P Q -> ", "P R -> ", "Far default=X"}));
}

// Writes count protocols named P0, P1 and so on, each with the one personality Q and no default,
// so the visitor sees two rows for each protocol.
std::string manyProtocols(int count) {
  std::string text = "[Protocols]\ntotal=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i)
    text += "Protocol" + std::to_string(i) + "=P" + std::to_string(i) + "\n";
  for (int i = 0; i < count; ++i)
    text += "[Protocol" + std::to_string(i) + "]\ntotal=1\nPersonality0=Q\nQ=T\n";
  return text;
}

TEST_F(MatchTest, LargeFilesImportWhole) {
  ASSERT_EQ(MatchInit(write("large.ini", manyProtocols(3000)).c_str()), 1);
  Lines lines;
  // The answer counts protocols, 3000, not the 6000 rows visited. P2999 at the end rules out an
  // order by text, in which P999 would come last.
  EXPECT_EQ(MatchEnum(&visit, &lines), 3000);
  EXPECT_EQ(lines.back(), "P2999 Q -> T");
}

// An import is one transaction: one that fails half-way (here: memory runs
// out at each point in turn) leaves the table as it was.
TEST_F(MatchTest, AnImportThatFailsHalfWayLeavesTheTableAsItWas) {
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  std::string path = write("more.ini", manyProtocols(20));
  int points = 0;
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    int32_t imported = MatchInit(path.c_str());
    bool failed = vxAllocFailurePending() == 0;
    vxAllocFailNth(0);
    // This import went through, so the table now holds the new protocols too and the checks below
    // no longer apply.
    if (!failed) break;
    ++points;
    EXPECT_EQ(imported, 0) << "failure at allocation " << n;
    ASSERT_EQ(tree(), kSampleTree) << "failure at allocation " << n;
  }
  // Guards against a loop that ended early and checked next to nothing.
  EXPECT_GT(points, 20);
}

// The export for tools shows no message box and writes all or nothing.
TEST_F(MatchTest, ExportsReportFailuresAndKeepTheOldFile) {
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  std::string out = dir.path() + "/out.ini";
  // Neither path has a directory to write into: the first one is missing, and out.ini doesn't
  // exist yet either.
  EXPECT_EQ(MatchExport((dir.path() + "/missing/out.ini").c_str()), 0);
  EXPECT_EQ(MatchExport((out + "/below.ini").c_str()), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  write("out.ini", "[Protocols]\ntotal=9\n[Kept]\nkey=value\n");
  chmod(out.c_str(), 0444);
  EXPECT_EQ(MatchExport(out.c_str()), 0);
  chmod(out.c_str(), 0644);
  // The export merges into the file: the Kept section survives while the protocols are written
  // beside it, as the text read back shows.
  EXPECT_EQ(MatchExport(out.c_str()), 1);
  EXPECT_TRUE(boxes.boxes.empty());
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Kept]\nkey=value\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Protocol0=Viewer"), std::string::npos) << text;
  EXPECT_EQ(MatchTerm(out.c_str()), 0);
  EXPECT_TRUE(boxes.contains("Attempt to call MatchTerm"));
}

// Written as a profile, the store's database would be lost.
TEST_F(MatchTest, AnExportIntoTheStoreItselfIsRefused) {
  std::string store = dir.path() + "/store.db";
  useRegistry(store);
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  std::filesystem::create_symlink(store, dir.path() + "/link.db");
  // Three spellings of one file: its plain path, a path through "./" and a symbolic link.
  // Comparing the path texts would catch only the first.
  for (const std::string& name : {store, dir.path() + "/./store.db", dir.path() + "/link.db"}) {
    EXPECT_EQ(MatchExport(name.c_str()), 0) << name;
    EXPECT_STREQ(vxLastErrorText(), "the file is the registry store") << name;
  }
  EXPECT_EQ(tree(), kSampleTree);
}

TEST_F(MatchTest, AStoreThatCannotBeWrittenFailsTheImportAndStaysWhole) {
  ASSERT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 1);
  std::string store = dir.windows() + "/registry.db";
  ASSERT_TRUE(std::filesystem::exists(store));

  chmod(store.c_str(), 0444);  // read-only: nothing imported, still readable
  EXPECT_EQ(MatchInit(write("other.ini", "[Protocols]\ntotal=1\nProtocol0=New\n").c_str()), 0);
  EXPECT_EQ(tree(), kSampleTree);
  // Making a module only needs to read the store, so it works without write permission.
  ObjectRecord* module = MatchMake(&error, "Viewer", nullptr);
  EXPECT_NE(module, nullptr);
  vxDelObject(nullptr, module);
  chmod(store.c_str(), 0644);

  useRegistry(dir.path() + "/missing/dir/registry.db");
  EXPECT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 0);
  EXPECT_EQ(MatchMake(&error, "Viewer", nullptr), nullptr);
  EXPECT_EQ(tree(), Lines{"(unreadable)"});
  // MatchTerm answers 0 on success as well, so the absence of the file is what shows that nothing
  // was exported.
  EXPECT_EQ(MatchTerm((dir.path() + "/out.ini").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.ini"));

  // 4096 bytes of one repeated value are no database. The import has to refuse the file and not
  // replace it, which the size check watches.
  std::string corrupt = write("corrupt.db", std::string(4096, '\x5a'));
  useRegistry(corrupt);
  EXPECT_EQ(MatchInit(write("sample.ini", kSample).c_str()), 0);
  EXPECT_EQ(MatchMake(&error, "Viewer", nullptr), nullptr);
  EXPECT_EQ(std::filesystem::file_size(corrupt), 4096u);  // left as it was
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
