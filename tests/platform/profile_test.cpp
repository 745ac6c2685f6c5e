// Profile files: reading, defaults, integers, and writes that keep the rest
// of the file.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/profile.h"
#include "support/kernel_fixture.h"

namespace vexo::platform {
namespace {

// Exercises reading and writing of ini-style profile files through the platform's profile calls,
// on real files in a temporary directory. Most tests lay down exact bytes with put, run a call
// through get or set, and then compare either one value or the whole file through contents, so
// line ends and untouched text count as much as the values. gtest builds a new fixture object for
// each test, so files do not carry over from one test to the next. Later tests cover refused and
// failed writes, replacement through a link, and several processes writing the same file at once.
class Profile : public ::testing::Test {
 protected:
  // The result has a directory in it on purpose: a bare name would be looked up in the Windows
  // directory instead.
  std::string file(const char* name = "test.ini") const { return dir.drive() + "/" + name; }
  // Binary mode keeps each \r\n and \n as given, and opening for output truncates, so a second put
  // replaces the earlier text.
  void put(const std::string& text, const char* name = "test.ini") const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so an empty result does not show that
  // the file exists.
  std::string contents(const char* name = "test.ini") const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The fallback text tells a missing key from an empty value, which comes back as "". The
  // returned count must equal the string length, and values above 255 characters would be cut by
  // the buffer.
  std::string get(const char* section, const char* key, const char* name = "test.ini") const {
    char buffer[256];
    DWORD n = GetPrivateProfileStringA(section, key, "<default>", buffer, sizeof buffer,
                                       file(name).c_str());
    EXPECT_EQ(n, std::strlen(buffer));
    return buffer;
  }
  bool set(const char* section, const char* key, const char* value) const {
    return WritePrivateProfileStringA(section, key, value, file().c_str());
  }

  vexo::test::TempDir dir;
};

TEST_F(Profile, ReadsSectionsAndKeysWithoutRegardToCase) {
  // Nearly every line is a parsing case of its own. The text opens with a UTF-8 byte order mark,
  // mixes CRLF and LF, and repeats both a key and a section; "[broken" lacks its closing bracket
  // and so does not end the section before it.
  put("\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "[Protocols]\r\n"
      "total = 2 \r\n"
      "  Protocol0=Display\r\n"
      "; Protocol1=commented\r\n"
      "Protocol1=\"  quoted  \"\r\n"
      "empty=\r\n"
      "noequals\r\n"
      "[broken\r\n"
      "after=still Protocols\r\n"
      "total=3\r\n"
      "\r\n"
      "[ protocol0 ]  trailing words\n"
      "Default='single'\n"
      "[PROTOCOLS]\n"
      "late=second section of the name\n"
      "[Last]\n"
      "x=no final newline");
  // Blanks around names are ignored in the call as well as in the file. Quotes come off after
  // trimming, so the blanks inside them survive. The first match wins: total is 2 and not 3, and
  // "late" is not found because its section is the second one of that name.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Protocols", "total", "2"},
      {"protocols", "TOTAL", "2"},
      {" Protocols ", " total ", "2"},
      {"Protocols", "Protocol0", "Display"},
      {"Protocols", "Protocol1", "  quoted  "},
      {"Protocols", "; Protocol1", "<default>"},
      {"Protocols", "empty", ""},
      {"Protocols", "noequals", "<default>"},
      {"Protocols", "after", "still Protocols"},
      {"Protocols", "late", "<default>"},
      {"Protocols", "orphan", "<default>"},
      {"Protocol0", "default", "single"},
      {"Last", "x", "no final newline"},
      {"Missing", "total", "<default>"},
      {"Protocols", "missing", "<default>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(get(c.section, c.key), c.value) << c.section << "/" << c.key;
  // A missing file behaves like a missing key: the caller gets its default.
  EXPECT_EQ(get("Protocols", "total", "missing.ini"), "<default>");
}

TEST_F(Profile, CopiesWhatFitsOfValuesAndDefaults) {
  put("[s]\nk=0123456789\n");
  // The size counts the terminator, the result does not. With the ten-digit value, size 10 gives
  // nine digits and size 11 gives all ten. Defaults are cut the same way, and a null default acts
  // as an empty one.
  struct Case {
    const char* key;
    const char* fallback;
    DWORD size;
    DWORD result;
    const char* text;
  } cases[] = {
      {"k", "d", 1, 0, ""},
      {"k", "d", 10, 9, "012345678"},
      {"k", "d", 11, 10, "0123456789"},
      {"k", "d", 64, 10, "0123456789"},
      {"x", "default", 4, 3, "def"},
      {"x", nullptr, 64, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[80];
    // The filler makes a write past the given size visible at buffer[c.size]. The largest size is
    // 64, so that index stays inside the 80 bytes.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA("s", c.key, c.fallback, buffer, c.size, file().c_str()),
              c.result);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], '#');
  }
  // With size 0 there is no room even for a terminator, so the buffer must keep its old text.
  char untouched[4] = "abc";
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", untouched, 0, file().c_str()), 0u);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 10, file().c_str()), 0u);
  // Listing sections or keys is not offered.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, "k", "d", untouched, 4, file().c_str()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetPrivateProfileStringA("s", nullptr, "d", untouched, 4, file().c_str()), 0u);
}

TEST_F(Profile, IntegersReadTheLeadingNumber) {
  put("[n]\na=12\nb= -7 \nc=+3\nd=abc\ne=\nf=4x\ng=99999999999\nh=-99999999999\n");
  // Text without a leading number gives 0, while the default is kept for an empty or missing
  // value. Numbers out of range are clamped: 99999999999 becomes INT_MAX. Negative ones come back
  // in an unsigned type, so -7 reads as 4294967289.
  struct Case {
    const char* key;
    unsigned int value;
  } cases[] = {
      {"a", 12},
      {"b", static_cast<unsigned>(-7)},
      {"c", 3},
      {"d", 0},
      {"e", 55},  // empty: the default
      {"f", 4},
      {"g", static_cast<unsigned>(INT_MAX)},
      {"h", static_cast<unsigned>(INT_MIN)},
      {"missing", 55},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 55, file().c_str()), c.value) << c.key;
  EXPECT_EQ(GetPrivateProfileIntA("n", "a", 55, file("missing.ini").c_str()), 55u);
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
  // The last line has no line end, so adding a key to [Other] must first finish that line or the
  // two would run together.
  put("; installer notes\r\n"
      "[Protocols]\r\n"
      "total=1\r\n"
      "Protocol0=Display\r\n"
      "\r\n"
      "[Other]\r\n"
      "keep = as it was \r\n"
      "junk line without equals");
  EXPECT_TRUE(set("protocols", "TOTAL", "2"));           // replaces, in the caller's spelling
  EXPECT_TRUE(set("Protocols", "Protocol1", "Viewer"));  // after the last entry, before the gap
  EXPECT_TRUE(set("Other", "added", "x"));               // a section ending without a line end
  EXPECT_TRUE(set("Protocol0", "default", "DispPO"));    // a new section at the end
  // The whole file is compared: comment, blank line and the odd spacing of "keep" must survive,
  // the new lines take the file's CRLF, and a blank line is put before the new section.
  EXPECT_EQ(contents(),
            "; installer notes\r\n"
            "[Protocols]\r\n"
            "TOTAL=2\r\n"
            "Protocol0=Display\r\n"
            "Protocol1=Viewer\r\n"
            "\r\n"
            "[Other]\r\n"
            "keep = as it was \r\n"
            "junk line without equals\r\n"
            "added=x\r\n"
            "\r\n"
            "[Protocol0]\r\n"
            "default=DispPO\r\n");
  EXPECT_EQ(get("Protocols", "total"), "2");
  EXPECT_EQ(get("PROTOCOL0", "Default"), "DispPO");

  // The same append on a file with LF line ends must not bring in CRLF.
  put("[a]\nk=1\n", "lf.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("b", "k", "2", file("lf.ini").c_str()));
  EXPECT_EQ(contents("lf.ini"), "[a]\nk=1\n\n[b]\nk=2\n");
}

// Many writes at once give the file that the same writes one by one give,
// on a new file (built in one pass) and on an existing one.
TEST_F(Profile, WritesOfManyEntriesMatchTheWritesOneByOne) {
  // The list jumps between sections and varies their case and blanks. " a " has to find the
  // earlier "A" and replace "Engine", so a batch that merely grouped its entries without matching
  // names would differ from the single writes.
  const ProfileEntry entries[] = {
      {"Protocols", "Protocol0", "Viewer"}, {"Protocol0", "Personality0", "A"},
      {"Protocol0", "A", "Engine"},         {" protocol0 ", "total", "1"},
      {"Protocols", "Protocol1", "Other"},  {"Protocol0", " a ", "Replaced"},
      {"PROTOCOLS", "total", "2"},          {"Protocol1", "default", ""},
  };
  // In the second text [Protocol1] already exists and is followed by another section, so its new
  // key must go into the middle of the file, and the last line lacks a line end.
  for (const std::string& existing :
       {std::string(), std::string("; kept\r\n[Protocol1]\r\nold=1\r\n\r\n[Other]\r\nx=y")}) {
    SCOPED_TRACE(existing);
    // put creates the file even for empty text, so the first round starts from an empty file, not
    // a missing one.
    put(existing, "one.ini");
    for (const ProfileEntry& entry : entries)
      ASSERT_TRUE(WritePrivateProfileStringA(entry.section, entry.key, entry.value,
                                             file("one.ini").c_str()));
    put(existing, "many.ini");
    ASSERT_TRUE(writeProfileEntries(file("many.ini").c_str(), entries, std::size(entries)));
    EXPECT_EQ(contents("many.ini"), contents("one.ini"));
  }
  put("kept", "many.ini");
  // The first entry is valid and the second has '=' in its key. The batch is refused as a whole,
  // so not even the valid entry may reach the file.
  const ProfileEntry refused[] = {{"Protocols", "Protocol0", "Viewer"}, {"S", "a=b", "v"}};
  EXPECT_FALSE(writeProfileEntries(file("many.ini").c_str(), refused, std::size(refused)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(contents("many.ini"), "kept");
}

TEST_F(Profile, ABareNameIsAFileOfTheWindowsDirectory) {
  // The write below has to create the directory again before it can create the file.
  std::filesystem::remove_all(dir.windows());
  EXPECT_TRUE(WritePrivateProfileStringA("Protocols", "total", "0", "VEXO.INI"));
  std::ifstream in(dir.windows() + "/VEXO.INI");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[Protocols]\ntotal=0\n");
  EXPECT_EQ(GetPrivateProfileIntA("protocols", "total", 9, "VEXO.INI"), 0u);
  // A path with a leading backslash is relative to the drive root.
  put("[d]\nk=on the drive\n");
  // "on the drive" has no leading number and reads as 0; a result of 9 would mean that the file or
  // the key was not found.
  EXPECT_EQ(GetPrivateProfileIntA("d", "k", 9, "\\test.ini"), 0u);
  char buffer[32];
  GetPrivateProfileStringA("d", "k", "", buffer, sizeof buffer, "\\test.ini");
  EXPECT_STREQ(buffer, "on the drive");
}

TEST_F(Profile, RefusedWritesLeaveTheFileAlone) {
  const std::string original = "[s]\nk=v\n";
  put(original);
  // Written as they stand, these would read back as something else: a line break starts a new
  // line, '=' splits the key early, and a leading '[' or ';' turns the entry into a section or a
  // comment. Blank and null names are refused too, and a null value does not delete the key as it
  // would on Windows.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"s]\n[t", "k", "v"}, {"s", "k\n[t]\nk", "v"}, {"s", "k", "v\r\n[t]"}, {"s", "a=b", "v"},
      {"s", "", "v"},       {"s", "  ", "v"},        {"s", "[t]", "v"},      {"s", ";k", "v"},
      {nullptr, "k", "v"},  {"s", nullptr, "v"},     {"s", "k", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(set(c.section, c.key, c.value));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", nullptr));
  // Renaming a new file over the old one needs write permission on the directory alone, so the
  // file's own mode has to be honoured separately.
  chmod(file().c_str(), 0444);
  EXPECT_FALSE(set("s", "k", "new"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", dir.drive().c_str()));  // a directory
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A directory named in the path is not created for the caller, unlike the Windows directory for
  // a bare name.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (dir.path() + "/no/such/x.ini").c_str()));
  EXPECT_EQ(contents(), original);
}

TEST_F(Profile, AFailedAllocationGivesTheDefaultAndWritesNothing) {
  put("[s]\nk=v\n");
  vxAllocFailNth(1);
  EXPECT_EQ(get("s", "k"), "<default>");
  // The failure has to be armed again, because the read above used up the first one.
  vxAllocFailNth(1);
  EXPECT_FALSE(set("s", "k", "new"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(contents(), "[s]\nk=v\n");
  // A failure still pending here would mean that the write never reached an allocation, and it
  // would strike in a later test.
  EXPECT_FALSE(vxAllocFailurePending());
}

TEST_F(Profile, WritesReplaceTheFileAtomically) {
  put("[s]\nk=1\n");
  // A mode unlike the usual one for new files shows whether the replacement took over the old
  // permissions.
  chmod(file().c_str(), 0640);
  std::string link = dir.drive() + "/link.ini";
  ASSERT_EQ(symlink(file().c_str(), link.c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "2", link.c_str()));
  EXPECT_EQ(contents(), "[s]\nk=2\n");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell a kept link from a
  // regular file put in its place.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link still names the file";
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.drive())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2) << "no temporary file is left behind";
}

// Processes that write entries of one file at once keep each other's.
TEST_F(Profile, WritesOfSeveralProcessesAreAllKept) {
  constexpr int kProcesses = 4, kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    if (child == 0) {
      bool ok = true;
      // set stands before ok in the && so that the remaining writes still run after one has
      // failed.
      for (int w = 0; w < kWrites; ++w)
        ok = set("s", ("k" + std::to_string(p) + "_" + std::to_string(w)).c_str(), "v") && ok;
      // _exit skips destructors, so the child does not remove the temporary directory that the
      // parent and the other children still use.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  // All writers are waited for before the first read, so a missing key means a lost update and not
  // a write still to come.
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p)
    for (int w = 0; w < kWrites; ++w)
      EXPECT_EQ(get("s", ("k" + std::to_string(p) + "_" + std::to_string(w)).c_str()), "v");
}

TEST_F(Profile, BinaryJunkAndLongLinesAreReadSafelyAndKept) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; built from a plain literal, the string would end at its
  // first byte.
  std::string junk = "\0\xff\x01[\r\r\n=\0=]"s;
  std::string longLine(1 << 20, 'x');
  std::string text = junk + "\n" + longLine + "\n[s]\nlong=" + longLine +
                     "\nnul=ab\0cd\n[\0]\nk=in a NUL section\n"s;
  put(text);
  // The value ends at its NUL byte for the caller, though the bytes after it stay in the file.
  EXPECT_EQ(get("s", "nul"), "ab");
  char small[8];
  EXPECT_EQ(GetPrivateProfileStringA("s", "long", "", small, sizeof small, file().c_str()), 7u);
  // The section name in the file is a single NUL byte. Compared as a C string it would look empty
  // and wrongly match "".
  EXPECT_EQ(get("", "k"), "<default>");
  EXPECT_TRUE(set("s", "added", "1"));
  // The file must grow by exactly the nine bytes of "added=1\r\n". The key goes into [s], ahead of
  // the NUL section, and the junk and the long line before it stay byte for byte.
  std::string after = contents();
  // The first line end of the file is CRLF: new lines follow it.
  EXPECT_EQ(after.size(), text.size() + std::strlen("added=1\r\n"));
  EXPECT_EQ(after.substr(0, junk.size() + 1 + longLine.size()), junk + "\n" + longLine);
  EXPECT_EQ(get("s", "added"), "1");
}

}  // namespace
}  // namespace vexo::platform
