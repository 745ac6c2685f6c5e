// Resources of loaded modules: a test library's own, and the kernel's
// message table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <vexo/kernel.h>

#include "platform/resources.h"

namespace vexo::platform {
namespace {

// Reads the file in binary up to its end, so NULs and line ends compare byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string fileBytes(const char* name) {
  std::ifstream in(std::string(TESTLIB_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TestLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the load, which is given only a bare file name; TearDown unsets it so that later
    // tests do not inherit it.
    setenv("VEXO_LIBRARY_PATH", RESTEST_DIR, 1);
    library = LoadLibraryA("RESTEST.DLL");
    ASSERT_NE(library, nullptr) << lastLoaderText();
  }
  // Runs even when the ASSERT in SetUp failed, so library may still be null here.
  void TearDown() override {
    FreeLibrary(library);
    unsetenv("VEXO_LIBRARY_PATH");
  }

  // The bytes of a resource through the whole Win32 sequence.
  std::string read(const char* name, const char* type) {
    HRSRC resource = FindResourceA(library, name, type);
    // A marker rather than an empty string, since a resource of zero bytes is valid and reads as
    // "".
    if (!resource) return "<absent>";
    HGLOBAL loaded = LoadResource(library, resource);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    DWORD size = SizeofResource(library, resource);
    // Looks one byte past the resource on purpose; for an empty resource that is bytes[0].
    EXPECT_EQ(bytes[size], 0) << "the bytes end in a NUL beyond their size";
    // Zero means success. The bytes are copied only after this call, so freeing must leave the
    // module's data in place.
    EXPECT_EQ(FreeResource(loaded), 0);
    return std::string(bytes, size);
  }

  HMODULE library = nullptr;
};

TEST_F(TestLibrary, FindsResourcesByIdOrNameWithoutRegardToCase) {
  std::string blob = fileBytes("blob.bin");
  // Pins the size first, because a blob.bin that could not be opened would otherwise show up as a
  // confusing mismatch below.
  ASSERT_EQ(blob.size(), 16u);
  EXPECT_EQ(read(MAKEINTRESOURCEA(104), RT_RCDATA), blob);
  // A string of '#' and decimal digits stands for the integer id: "#104" is 104 and "#10" is
  // RT_RCDATA.
  EXPECT_EQ(read("#104", "#10"), blob);
  // Resource 105 exists but is empty, so the result is "" and not "<absent>".
  EXPECT_EQ(read(MAKEINTRESOURCEA(105), RT_RCDATA), "");
  EXPECT_EQ(read("messages", "MSGTEXT"), fileBytes("messages.txt"));
  EXPECT_EQ(read("Messages", "msgtext"), fileBytes("messages.txt"));
  EXPECT_EQ(read("LOGO", MAKEINTRESOURCEA(300)), blob);
  EXPECT_EQ(read("logo", "#300"), blob);
}

TEST_F(TestLibrary, AbsentResourcesSayWhatIsMissing) {
  std::string longName(300, 'A');
  // The error tells how far the lookup got: no resources at all, then no such type, then no such
  // name. "MESSAGE" must not match as a prefix of "MESSAGES", "#70000" exceeds 16 bits, "#104x"
  // has a trailing letter, and the string "RCDATA" is not the integer type RT_RCDATA.
  struct Case {
    HMODULE module;
    const char* name;
    const char* type;
    DWORD error;
  } cases[] = {
      {library, MAKEINTRESOURCEA(106), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, "MESSAGE", "MSGTEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, longName.c_str(), "MSGTEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, "#70000", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, "#104x", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, nullptr, RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, MAKEINTRESOURCEA(104), RT_DIALOG, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {library, "MESSAGES", "RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {library, MAKEINTRESOURCEA(104), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {nullptr, MAKEINTRESOURCEA(104), RT_RCDATA, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Clears the code of the previous case, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(TestLibrary, AResourceBelongsToItsOwnModuleOnly) {
  HRSRC resource = FindResourceA(library, MAKEINTRESOURCEA(104), RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  HMODULE kernel = vxGetVEXOInstance();
  EXPECT_EQ(LoadResource(kernel, resource), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SizeofResource(kernel, resource), 0u);
  // Points one byte into a real entry: it lies within the module, so a range check alone would
  // accept it.
  auto inside = reinterpret_cast<HRSRC>(reinterpret_cast<const char*>(resource) + 1);
  EXPECT_EQ(LoadResource(library, inside), nullptr);
  EXPECT_EQ(SizeofResource(library, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);

  // A library that links the kernel but carries no directory of its own.
  HMODULE plain = LoadLibraryA(NORES_PATH);
  ASSERT_NE(plain, nullptr) << lastLoaderText();
  EXPECT_EQ(
      FindResourceA(plain, MAKEINTRESOURCEA(VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED), RT_STRING),
      nullptr);
  // Not a name or type error: without a directory the lookup ends before either is compared, as
  // with the null module above.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  // Filled beforehand so that the empty string afterwards proves the failed load wrote a
  // terminator.
  char text[16] = "unchanged";
  EXPECT_EQ(LoadStringA(plain, VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  FreeLibrary(plain);
}

TEST_F(TestLibrary, LoadStringCopiesWhatFitsAndCountsIt) {
  // String 200 is "0123456789".
  struct Case {
    // String ids end at 65535; 65536 + 200 must come back empty instead of wrapping round to
    // string 200.
    unsigned id;
    // The size counts the terminating NUL and the result does not: size 10 gives nine characters,
    // size 11 all ten.
    int size;
    int result;
    const char* text;  // null: the buffer is left as it was
  } cases[] = {
      {200, 0, 0, nullptr},
      {200, 1, 0, ""},
      {200, 2, 1, "0"},
      {200, 10, 9, "012345678"},
      {200, 11, 10, "0123456789"},
      {200, 64, 10, "0123456789"},
      {0, 64, 7, "id zero"},
      {65535, 64, 11, "the last id"},
      {7, 64, 21, "tab\tquote\" backslash\\"},
      {201, 64, 0, ""},
      {202, 64, 0, ""},
      {65536 + 200, 64, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadStringA(library, c.id, buffer, c.size), c.result) << c.id << " " << c.size;
    if (c.text) {
      EXPECT_STREQ(buffer, c.text) << c.id << " " << c.size;
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
    // Size 64 is left out because buffer[64] lies outside the array; size 0 is covered by the
    // check of buffer[0].
    if (c.size > 0 && c.size < 64) {
      EXPECT_EQ(buffer[c.size], '#') << "nothing past the size";
    }
  }
  EXPECT_EQ(LoadStringA(library, 200, nullptr, 10), 0);
  char one[1] = {'#'};
  EXPECT_EQ(LoadStringA(library, 200, one, -1), 0);
  EXPECT_EQ(one[0], '#');
}

// The kernel's message table: VX_MSG_FIRST to VX_MSG_LAST but the unused ids, each text
// ending in a blank and its help context (the id + 575).
TEST(KernelStrings, TheMessageTableWithItsHelpContexts) {
  HMODULE kernel = vxGetVEXOInstance();
  ASSERT_NE(kernel, nullptr);
  const std::set<unsigned> unused = {3486, 3487, 3501, 3502};
  for (unsigned id = 3420; id <= 3530; ++id) {
    char text[10000];
    int length = LoadStringA(kernel, id, text, sizeof text);
    // Unused ids and those outside the range must load as empty, so a stray entry next to the
    // table fails too.
    if (id < VX_MSG_FIRST || id > VX_MSG_LAST || unused.count(id)) {
      EXPECT_EQ(length, 0) << id;
      continue;
    }
    ASSERT_GT(length, 5) << id;
    std::string message(text, static_cast<size_t>(length));
    // For instance, id 3426 must end in " 4001", since 3426 + 575 = 4001.
    std::string context = " " + std::to_string(id + 575);
    // Keeps the subtraction in substr and the index after it from going below zero.
    ASSERT_GT(message.size(), context.size() + 1) << id;
    EXPECT_EQ(message.substr(message.size() - context.size()), context) << id;
    // The character before the suffix is not a blank, so exactly one separates text and context.
    EXPECT_NE(message[message.size() - context.size() - 1], ' ') << id;
  }
  char text[512];
  LoadStringA(kernel, VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED, text, sizeof text);
  EXPECT_STREQ(text, "Allocation of object instance data failed 4001");
  LoadStringA(kernel, VX_MSG_INVALID_INDEX, text, sizeof text);
  EXPECT_STREQ(text,
               "The specified index %ld is an invalid index. This error was encountered "
               "in an object whose name is: %s. 4016");
  LoadStringA(kernel, VX_MSG_IMAGE_REFERENCE_UNDERFLOW, text, sizeof text);
  EXPECT_STREQ(text,
               "Image reference count underflow.  Attempt to unreference an image with "
               "zero ref count. 4067");
  LoadStringA(kernel, VX_MSG_SOURCE_IMAGE_NOT_RETURNED, text, sizeof text);
  EXPECT_STREQ(text,
               "The image data source control %s failed to return image data to the %s "
               "control. 4100");
  for (unsigned id : {VX_MSG_METHOD_DISABLED, VX_MSG_PROPERTY_DISABLED}) {
    LoadStringA(kernel, id, text, sizeof text);
    std::string message = text;
    // Must hold for the next check to mean anything: with no '%' at all, find and rfind would both
    // return npos and compare equal.
    EXPECT_NE(message.find("%s"), std::string::npos) << id;
    EXPECT_EQ(message.find('%'), message.rfind('%')) << id << ": one placeholder";
  }
}

}  // namespace
}  // namespace vexo::platform
