// Version checks of a library's list: the report the display library
// receives, the log file, module versions and the kernel's product version.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "version/version_fixture.h"

namespace vexo::test {
namespace {

// Stands in the file name column for a list entry that could not be parsed. At 39 characters it is
// wider than that column.
constexpr char kUnparsed[] = "<unable to parse expected version info>";
// Stands in the path column for a file that was not loaded, whether it is missing or its entry
// never gave a name.
constexpr char kNotLoaded[] = "<unable to retrieve file version info>";

// The widths are minimums: a short text is padded with blanks, also in the last column, and a
// longer one such as kUnparsed pushes the later columns to the right instead of being cut. Whole
// lines are compared, so the trailing blanks count too.
std::string row(const std::string& name, const std::string& expected, const std::string& actual,
                const std::string& path) {
  char text[4096];
  std::snprintf(text, sizeof text, "%-32s %-19s %-19s %-32s", name.c_str(), expected.c_str(),
                actual.c_str(), path.c_str());
  return text;
}

// One entry is a title, a blank line, the headings, a line of dashes, the rows and a closing blank
// line. Six rows therefore make 4 + 6 + 1 = 11 lines, the figure the tests that count lines rely
// on.
std::vector<std::string> logEntry(const std::string& title, const std::vector<std::string>& rows) {
  std::vector<std::string> entry = {
      title, "", row("File Name", "Expected Version", "Actual Version", "File Path"),
      row(std::string(32, '-'), std::string(19, '-'), std::string(19, '-'), std::string(32, '-'))};
  entry.insert(entry.end(), rows.begin(), rows.end());
  entry.push_back("");
  return entry;
}

std::string libraryPath(const char* name) {
  return std::string(VERSION_LIBRARY_DIR) + "/lib" + name + ".so";
}

// VERCHECK.DLL's six entries, as checked.
std::vector<std::string> vercheckRows() {
  // The rows stand in the order of the library's list. NOTHERE.DLL keeps its expected version
  // because its entry parses, while the last three have neither a name nor a version to show.
  return {row("VERDEP1.DLL", "4.2.0.6068", "4.2.0.6000", libraryPath("verdep1")),
          row("VERDEP2.DLL", "4.2.0.6068", "4.3.0.0", libraryPath("verdep2")),
          row("NOTHERE.DLL", "1.0.0.0", "< not available >", kNotLoaded),
          row(kUnparsed, "< not available >", "< not available >", kNotLoaded),
          row(kUnparsed, "< not available >", "< not available >", kNotLoaded),
          row(kUnparsed, "< not available >", "< not available >", kNotLoaded)};
}

using Version = std::vector<uint16_t>;
// Takes an array of exactly four parts by reference and copies it into a vector, so that EXPECT_EQ
// compares the numbers and prints them, where bare arrays would be compared by address.
Version version(const uint16_t (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }

class Check : public VersionTest {
 protected:
  std::string logPath() const { return dir.path() + "/version.log"; }
};

TEST_F(Check, TheDisplayLibraryReceivesEveryFieldOfTheReport) {
  Library display("logvw32", VERSION_LIBRARY_DIR "/display");  // kept loaded to read its record
  settings({{"VersionReporting", "Dialog", "1"}});
  Library checked("vercheck");
  // The value returned is the largest result, not the one furthest from zero: 1, -3 and four times
  // -99 give 1.
  EXPECT_EQ(vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_ERROR, VX_VERBOSITY_ALL),
            1);
  // An ASSERT, because the lines below read the record the display library made, and without a
  // call there would be none.
  ASSERT_EQ(display.symbol<int (*)()>("logvwCalls")(), 1);
  const VxVersionReport* report = display.symbol<const VxVersionReport* (*)()>("logvwReport")();
  EXPECT_STREQ(report->libraryName, "VERCHECK.DLL");
  EXPECT_EQ(report->fileCount, 6);
  EXPECT_EQ(report->worst, 1);
  EXPECT_EQ(report->verbosity, VX_VERBOSITY_ALL);
  EXPECT_EQ(report->reason, VX_REASON_ERROR);
  ASSERT_EQ(display.symbol<int (*)()>("logvwFileCount")(), 6);
  auto file = display.symbol<const VxVersionFile* (*)(int)>("logvwFile");

  struct Expected {
    std::string name, path;
    Version expected, actual;
    // Positive when the installed file is older than expected, negative when it is newer, -99 when
    // there is nothing to compare.
    int16_t result;
    bool loaded;
  };
  // Each result follows from the first part that differs. For VERDEP1.DLL that is the fourth, 6068
  // against 6000, which gives 1; for VERDEP2.DLL it is the second, 2 against 3, which gives -3.
  const Expected expected[] = {
      {"VERDEP1.DLL", libraryPath("verdep1"), {4, 2, 0, 6068}, {4, 2, 0, 6000}, 1, true},
      {"VERDEP2.DLL", libraryPath("verdep2"), {4, 2, 0, 6068}, {4, 3, 0, 0}, -3, true},
      {"NOTHERE.DLL", kNotLoaded, {1, 0, 0, 0}, {0, 0, 0, 0}, -99, false},
      {kUnparsed, kNotLoaded, {0, 0, 0, 0}, {0, 0, 0, 0}, -99, false},
      {kUnparsed, kNotLoaded, {0, 0, 0, 0}, {0, 0, 0, 0}, -99, false},
      {kUnparsed, kNotLoaded, {0, 0, 0, 0}, {0, 0, 0, 0}, -99, false},  // string 10006 is missing
  };
  for (int i = 0; i < 6; ++i) {
    const VxVersionFile& f = *file(i);
    EXPECT_EQ(f.fileName, expected[i].name) << i;
    EXPECT_EQ(f.path, expected[i].path) << i;
    EXPECT_EQ(version(f.expected), expected[i].expected) << i;
    EXPECT_EQ(version(f.actual), expected[i].actual) << i;
    EXPECT_EQ(f.result, expected[i].result) << i;
    EXPECT_EQ(f.module != nullptr, expected[i].loaded) << i;  // held while the check ran
    // The files form a linked list in list order, so only the sixth has no successor.
    EXPECT_EQ(f.next == nullptr, i == 5) << i;
    const uint32_t further[] = {f.fifth, f.sixth, f.seventh, f.eighth, f.ninth};
    // Only the entry of VERDEP2.DLL carries numbers after its version: 5, 6, 7, 8 and 9, matched
    // here as 5 + k. For the other files the five fields must be zero.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(further[k], i == 1 ? uint32_t(5 + k) : 0u) << i;
    // The fields are joined with OR, so a single bit set in any of them fails the comparison.
    EXPECT_EQ(f.reserved1[0] | f.reserved1[1] | f.reserved2[0] | f.reserved2[1] | f.reserved3, 0u);
  }
  // Every file the check loaded is released again.
  EXPECT_FALSE(isLoaded(libraryPath("verdep1")));
  EXPECT_FALSE(isLoaded(libraryPath("verdep2")));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Check, ReportsAppendToTheLogWhichRestartsAtAMillionBytes) {
  settings({{"VersionReporting", "LogFile", logPath()}});
  Library checked("vercheck");
  const std::vector<std::string> entry =
      logEntry("Version Control - VERCHECK.DLL - On StartUp - All Version Info", vercheckRows());
  EXPECT_EQ(
      vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL), 1);
  EXPECT_EQ(lines(readFile(logPath())), entry);
  vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
  // The second check leaves the first entry in place: 11 lines become 22.
  EXPECT_EQ(lines(readFile(logPath())).size(), 2 * entry.size());

  // The two sizes lie on either side of the limit: a log of 999999 bytes is still appended to, one
  // of 1000000 is started afresh.
  for (size_t size : {999999u, 1000000u}) {
    // The filler has no line break, so at 999999 bytes the new entry's title continues the
    // filler's line. That is why the lines are compared only after a restart, and the length alone
    // decides the other case.
    std::ofstream(logPath(), std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
    std::string text = readFile(logPath());
    bool restarted = size == 1000000u;
    // Appending can only make the file longer than it was, while a restart leaves a single entry,
    // far shorter than a million bytes.
    EXPECT_EQ(text.size() < size, restarted) << size;
    if (restarted) {
      EXPECT_EQ(lines(text), entry);
    }
  }
}

// Processes that log at once keep every entry: each appends under the
// log's update lock, on the log the one before it left.
TEST_F(Check, ProcessesThatLogAtOnceKeepEveryEntry) {
  settings({{"VersionReporting", "LogFile", logPath()}});
  Library checked("vercheck");
  constexpr int kProcesses = 4, kChecks = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children inherit the settings and the loaded library, so they can use the parent's
    // handle and all write to the same log.
    pid_t child = fork();
    if (child == 0) {
      for (int c = 0; c < kChecks; ++c)
        vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
      // Ends the child on the spot. Returning instead would let it run the rest of this test, the
      // fixture's teardown and the tests after it as a second copy of the test program.
      _exit(0);
    }
    children.push_back(child);
  }
  // The log is complete only when every child has ended; read earlier, it could lack entries still
  // to come.
  for (pid_t child : children) waitpid(child, nullptr, 0);
  const size_t entryLines =
      logEntry("Version Control - VERCHECK.DLL - On StartUp - All Version Info", vercheckRows())
          .size();
  // 4 processes with 25 checks of 11 lines each make 1100 lines. Every child writes the same text,
  // so the count is what shows a lost entry; the order in which they wrote does not matter.
  EXPECT_EQ(lines(readFile(logPath())).size(), kProcesses * kChecks * entryLines);
}

TEST_F(Check, TitlesNameTheReasonAndTheVerbosity) {
  settings({{"VersionReporting", "LogFile", logPath()}});
  Library checked("verchk2");  // worst 2: reported at every verbosity
  struct Case {
    int16_t reason, verbosity;
    const char* title;
  };
  const Case cases[] = {
      {VX_REASON_FIRST_USE, VX_VERBOSITY_ERRORS,
       "Version Control - V - On First Use - Errors Only"},
      {VX_REASON_ERROR, VX_VERBOSITY_WARNINGS,
       "Version Control - V - On Error - Errors and Warnings"},
      {VX_REASON_OCCASION, VX_VERBOSITY_ALL,
       "Version Control - V - On Occasion - All Version Info"},
      {7, VX_VERBOSITY_ALL,
       "Version Control - V - All Version Info"},  // an unknown reason adds nothing
  };
  for (const Case& c : cases) {
    // Starts each case with no log, so that the first line read is this case's title. The log of
    // the last case is left in place for the comparison after the loop.
    std::remove(logPath().c_str());
    // The title takes its name from this argument, here "V", and not from the library the handle
    // belongs to.
    EXPECT_EQ(vxCheckVersionAPI(checked.handle(), "V", c.reason, c.verbosity), 2);
    std::vector<std::string> written = lines(readFile(logPath()));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], c.title);
  }
  // VERNOVB.DLL has no version block: it is found, and its version is 0.0.0.0.
  EXPECT_EQ(lines(readFile(logPath())),
            logEntry("Version Control - V - All Version Info",
                     {row("VERDEP1.DLL", "4.2.1.0", "4.2.0.6000", libraryPath("verdep1")),
                      row("VERNOVB.DLL", "< not available >", "< not available >",
                          libraryPath("vernovb"))}));
}

TEST_F(Check, OnlyResultsTheVerbosityCallsBadAreReported) {
  Library display("logvw32", VERSION_LIBRARY_DIR "/display");
  auto calls = display.symbol<int (*)()>("logvwCalls");
  settings({{"VersionReporting", "LogFile", logPath()}, {"VersionReporting", "Dialog", "1"}});
  Library vercheck("vercheck"), verchk2("verchk2");
  struct Case {
    void* library;
    int16_t verbosity, worst;
    bool reported;
  };
  // Whether to report rests on the worst result alone. The list of vercheck also holds results of
  // -3 and -99, yet its worst of 1 keeps it silent at the first two verbosities; verchk2, with 2,
  // is reported even when only errors are wanted.
  const Case cases[] = {
      {vercheck.handle(), VX_VERBOSITY_ERRORS, 1, false},
      {vercheck.handle(), VX_VERBOSITY_WARNINGS, 1, false},
      {verchk2.handle(), VX_VERBOSITY_ERRORS, 2, true},
      {vercheck.handle(), VX_VERBOSITY_ALL, 1, true},
  };
  for (const Case& c : cases) {
    std::remove(logPath().c_str());
    // The display library's counter runs on from case to case, so each case looks at the increase
    // and not at the total.
    int before = calls();
    EXPECT_EQ(vxCheckVersionAPI(c.library, "X", VX_REASON_STARTUP, c.verbosity), c.worst);
    // Log and dialog follow the same decision: either both get the report or neither does.
    EXPECT_EQ(access(logPath().c_str(), F_OK) == 0, c.reported) << c.verbosity << " " << c.worst;
    EXPECT_EQ(calls() - before, c.reported ? 1 : 0);
  }
}

TEST_F(Check, LibrariesWithoutAListReportNothing) {
  Library display("logvw32", VERSION_LIBRARY_DIR "/display");
  settings({{"VersionReporting", "LogFile", logPath()}, {"VersionReporting", "Dialog", "1"}});
  // The two cases differ in their result: no list at all gives -99, a list without entries gives
  // 0, since no file in it can be wrong.
  Library noList("verdep1"), emptyList("verdep2");
  EXPECT_EQ(vxCheckVersionAPI(noList.handle(), "VERDEP1.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL),
            -99);
  EXPECT_EQ(
      vxCheckVersionAPI(emptyList.handle(), "VERDEP2.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL), 0);
  EXPECT_EQ(vxCheckVersionAPI(noList.handle(), nullptr, VX_REASON_STARTUP, VX_VERBOSITY_ALL), -99);
  // Both outlets are switched on and the verbosity is the widest, so the silence comes from the
  // missing entries and not from the settings.
  EXPECT_EQ(display.symbol<int (*)()>("logvwCalls")(), 0);
  EXPECT_NE(access(logPath().c_str(), F_OK), 0);
}

TEST_F(Check, TheDialogNeedsTheSettingAndTheDisplayLibrary) {
  Library checked("vercheck");
  {
    // The inner block releases the display library at its end. Were it still loaded, the second
    // half could not show that a check without it in reach leaves it unloaded.
    Library display("logvw32", VERSION_LIBRARY_DIR "/display");
    // Being set is not enough: the value 2 does not bring up the dialog, while 1 does.
    settings({{"VersionReporting", "Dialog", "2"}});
    vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
    EXPECT_EQ(display.symbol<int (*)()>("logvwCalls")(), 0);
  }
  settings({{"VersionReporting", "Dialog", "1"}});
  setenv("VEXO_LIBRARY_PATH", VERSION_LIBRARY_DIR, 1);  // LOGVW32.DLL cannot be found
  // A missing display library costs only the dialog; the check still runs and returns its worst
  // result.
  EXPECT_EQ(
      vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL), 1);
  EXPECT_FALSE(isLoaded(VERSION_LIBRARY_DIR "/display/liblogvw32.so"));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Check, ALogThatCannotBeWrittenIsSkipped) {
  // Permissions do not bind the superuser: run as root, the check runs as
  // another user. That user reads the libraries the check opens, so they are
  // copied beside the test's files: the build tree may lie where it cannot
  // enter (under root's home).
  bool asOther = geteuid() == 0;
  std::string libraries = VERSION_LIBRARY_DIR;
  if (asOther) {
    libraries = dir.path() + "/libraries";
    mkdir(libraries.c_str(), 0755);
    // The two dependencies must be copied as well: without verdep1 the largest result would be -3
    // and no longer the 1 expected below.
    for (const char* name : {"vercheck", "verdep1", "verdep2"})
      std::filesystem::copy_file(libraryPath(name), libraries + "/lib" + name + ".so");
    setenv("VEXO_LIBRARY_PATH", libraries.c_str(), 1);
    chmod(dir.path().c_str(), 0755);
    chmod(dir.windows().c_str(), 0755);
    ASSERT_EQ(seteuid(65534), 0) << "cannot drop root to test permissions";
    bool reachable = access((libraries + "/libvercheck.so").c_str(), R_OK) == 0;
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_TRUE(reachable) << "user 65534 cannot read " << libraries
                           << ", so the check cannot run as another user";
  }
  Library checked("vercheck", libraries.c_str());
  std::ofstream(dir.path() + "/plain") << "a file, not a directory";
  mkdir((dir.path() + "/readonly").c_str(), 0555);
  // Four ways to fail: a directory that does not exist, a plain file used as a directory, a path
  // that is itself a directory, and a directory without write permission.
  std::vector<std::string> paths = {dir.path() + "/missing/version.log",
                                    dir.path() + "/plain/version.log", dir.path() + "/",
                                    dir.path() + "/readonly/version.log"};
  for (const std::string& path : paths) {
    settings({{"VersionReporting", "LogFile", path}});
    if (asOther) {
      // Only the effective user changes, so root can be taken back afterwards. It is given up just
      // for the check, after the settings have been written.
      ASSERT_EQ(seteuid(65534), 0) << "cannot drop root to test permissions";
    }
    int16_t worst =
        vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
    if (asOther) {
      ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(worst, 1) << path;
    struct stat st {};
    // The third path does exist, as a directory, so the test is for a regular file and not for
    // mere existence.
    EXPECT_FALSE(stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << path;
  }
  // A Windows-style path lands under the drive root.
  settings({{"VersionReporting", "LogFile", "\\logs.txt"}});
  vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
  EXPECT_FALSE(readFile(dir.drive() + "/logs.txt").empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

// A failed allocation of a version block reads as version 0.0.0.0, older than
// anything expected (4); one of the records fails the whole check (-99).
TEST_F(Check, EveryAllocationFailureEndsCleanly) {
  Library display("logvw32", VERSION_LIBRARY_DIR "/display");
  settings({{"VersionReporting", "LogFile", logPath()}, {"VersionReporting", "Dialog", "1"}});
  Library checked("vercheck");
  // The loop normally ends at the break, in the first round whose check makes fewer than nth
  // allocations; 200 only bounds it.
  for (uint64_t nth = 1; nth < 200; ++nth) {
    vxAllocFailNth(nth);
    int16_t worst =
        vxCheckVersionAPI(checked.handle(), "VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ALL);
    // Nothing pending means the chosen allocation was reached and did fail in this round.
    bool failed = vxAllocFailurePending() == 0;
    // Disarms a failure that was not reached, which would otherwise strike some later allocation
    // outside the check.
    vxAllocFailNth(0);
    EXPECT_TRUE(worst == 1 || (failed && (worst == 4 || worst == -99))) << nth << " " << worst;
    if (!failed) break;  // every allocation of the check has failed once
  }
  EXPECT_FALSE(isLoaded(libraryPath("verdep1")));
}

TEST_F(Check, ModuleVersionsComeFromTheirVersionBlocks) {
  struct Case {
    const char* library;
    Version version;
  };
  for (Case c : {Case{"verdep1", {4, 2, 0, 6000}}, Case{"verdep2", {4, 3, 0, 0}},
                 Case{"vernovb", {0, 0, 0, 0}}, Case{"verbadvb", {0, 0, 0, 0}}}) {
    Library library(c.library);
    ASSERT_NE(library.handle(), nullptr) << c.library;
    uint16_t v[4] = {9, 9, 9, 9};
    // A library without a usable version block still counts as success: the call returns 1 and
    // gives zeros.
    EXPECT_EQ(vxGetInstanceVersion(library.handle(), v), 1);
    EXPECT_EQ(version(v), c.version) << c.library;
  }
  uint16_t v[4];
  EXPECT_EQ(vxGetInstanceVersion(vxGetVEXOInstance(), v), 1);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
  EXPECT_STREQ(text, VEXO_VERSION4);
  EXPECT_EQ(vxGetInstanceVersion(vxGetVEXOInstance(), nullptr), 0);
}

TEST_F(Check, TheKernelsProductVersionIsComparedWithTheExpectedOne) {
  uint16_t ours[4];
  vxGetInstanceVersion(vxGetVEXOInstance(), ours);
  uint16_t actual[4] = {};
  EXPECT_EQ(vxCheckVersionVEXO(ours, actual), 0);
  EXPECT_EQ(version(actual), version(ours));
  const uint16_t newer[4] = {static_cast<uint16_t>(ours[0] + 1), 0, 0, 0};
  EXPECT_EQ(vxCheckVersionVEXO(newer, actual), 4);
  const uint16_t older[4] = {ours[0], ours[1], ours[2], static_cast<uint16_t>(ours[3] + 1)};
  EXPECT_EQ(vxCheckVersionVEXO(older, actual), 1);
  EXPECT_EQ(vxCheckVersionVEXO(nullptr, actual), -99);
  EXPECT_EQ(vxCheckVersionVEXO(ours, nullptr), -99);
}

TEST_F(Check, ToolsGetTheLinesOfTheLog) {
  std::vector<std::string> seen;
  // Captures nothing, so it can be passed as a plain function pointer; the vector travels through
  // context instead. Each line is copied into a string of its own.
  auto collect = [](void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  };
  int16_t worst = 0;
  // A worst result of 1 would not be reported at this verbosity, yet the lines are handed over:
  // here the verbosity only words the title.
  ASSERT_EQ(vxCheckVersionLines("VERCHECK.DLL", VX_REASON_STARTUP, VX_VERBOSITY_ERRORS, collect,
                                &seen, &worst),
            1);
  EXPECT_EQ(worst, 1);
  EXPECT_EQ(seen,
            logEntry("Version Control - VERCHECK.DLL - On StartUp - Errors Only", vercheckRows()));
  EXPECT_FALSE(isLoaded(libraryPath("vercheck")));
  // Tools see what no report shows: an unknown verbosity adds nothing.
  seen.clear();
  ASSERT_EQ(vxCheckVersionLines("VERCHK2.DLL", VX_REASON_STARTUP, 9, collect, &seen, &worst), 1);
  EXPECT_EQ(seen.at(0), "Version Control - VERCHK2.DLL - On StartUp");
  // A library that cannot be found gives 0, which sets it apart from a check that ran.
  EXPECT_EQ(vxCheckVersionLines("NOTHERE.DLL", 0, 0, collect, &seen, &worst), 0);
}

// C linkage ties these two declarations to the functions compiled as C, in spite of the C++
// namespaces around them.
extern "C" int versionReportSizeInC(void);
extern "C" int classLocationFromC(void);

TEST_F(Check, TheHeadersServeCPrograms) {
  // Both sides add up the same two structures, one as the C compiler lays them out and one as the
  // C++ compiler does.
  EXPECT_EQ(versionReportSizeInC(),
            static_cast<int>(sizeof(VxVersionReport) + sizeof(VxVersionFile)));
  EXPECT_EQ(classLocationFromC(), 1);  // the shipped table
}

}  // namespace
}  // namespace vexo::test
