// The registry store: keys, values, handles, and a store shared between
// processes, killed in the middle, missing, read-only, locked or corrupt.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/registry.h"
#include "support/kernel_fixture.h"

namespace vexo::platform {
namespace {

// Checks the registry calls against an SQLite store on disk, from plain key and value work to
// stores that are damaged, read-only, locked or shared. The fixture's helpers mostly work below
// HKEY_CLASSES_ROOT and turn results into strings and lists that can be compared directly. Which
// file is used depends on the VEXO_REGISTRY environment variable, with a file in the Windows
// directory as the default, so several tests switch stores by changing the variable between calls.
// Tests with several processes fork a plain function through spawn and read its verdict from the
// exit status, since a failed expectation inside a child would not reach the parent's results.
class Registry : public ::testing::Test {
 protected:
  std::string storeFile() const { return dir.windows() + "/registry.db"; }

  // Opens the key or makes it, with full access, and hands over a handle that the caller has to
  // close. A failure is recorded but does not stop the test.
  HKEY create(const char* path, DWORD* disposition = nullptr, HKEY parent = HKEY_CLASSES_ROOT) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    return key;
  }
  // Returns the error without checking it, so that tests can expect a failure.
  LONG open(const char* path, HKEY* key, REGSAM access = KEY_ALL_ACCESS) {
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, access, key);
  }
  // The path is relative to the key, and an empty one means the key itself. The value must not be
  // null, as its length is taken here.
  LONG set(const char* path, const char* value, HKEY key = HKEY_CLASSES_ROOT) {
    return RegSetValueA(key, path, REG_SZ, value, static_cast<DWORD>(std::strlen(value)));
  }
  // The default value, or "<error N>".
  std::string query(const char* path, HKEY key = HKEY_CLASSES_ROOT) {
    // Errors become text so that one comparison covers both outcomes: "<error 2>" is
    // ERROR_FILE_NOT_FOUND and "<error 5>" is ERROR_ACCESS_DENIED.
    char value[256];
    LONG size = sizeof value;
    LONG error = RegQueryValueA(key, path, value, &size);
    return error ? "<error " + std::to_string(error) + ">" : std::string(value);
  }
  // Counts the index up until the call reports an error, which must be the end of the list and not
  // some other failure. A key that cannot be opened gives one marker entry, so it is not mistaken
  // for a key without subkeys.
  std::vector<std::string> subkeys(const char* path) {
    HKEY key = nullptr;
    std::vector<std::string> names;
    if (open(path, &key) != ERROR_SUCCESS) return {"<cannot open>"};
    char name[256];
    LONG error;
    for (DWORD i = 0; (error = RegEnumKeyA(key, i, name, sizeof name)) == ERROR_SUCCESS; ++i)
      names.push_back(name);
    EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    return names;
  }
  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  vexo::test::TempDir dir;
};

TEST_F(Registry, KeysCompareWithoutRegardToCaseAndEnumerateInCreationOrder) {
  DWORD disposition = 0;
  HKEY protocols = create("VEXO\\Protocols", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY again = create("vexo\\PROTOCOLS", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_NE(again, protocols) << "each opening is a handle of its own";
  // The names are in neither alphabetical nor reverse order, so the list checked below can only
  // match if creation order is kept.
  for (const char* name : {"Zeta", "alpha", "Mid"}) RegCloseKey(create(name, nullptr, protocols));
  HKEY duplicate = create("ALPHA", &disposition, protocols);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(subkeys("VEXO\\Protocols"), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_EQ(subkeys(""), (std::vector<std::string>{"VEXO"}));

  char name[8];
  // The size goes in as the room including the terminator and comes out as the length without it:
  // 8 becomes 5 for "alpha".
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(protocols, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "alpha");
  EXPECT_EQ(size, 5u);
  // The class name and the time start with values other than the expected ones, which shows that
  // the call really clears them.
  char className[4] = "xyz";
  DWORD classSize = sizeof className;
  FILETIME time{1, 1};
  size = 5;  // no room for the terminator
  EXPECT_EQ(RegEnumKeyExA(protocols, 1, name, &size, nullptr, className, &classSize, &time),
            ERROR_MORE_DATA);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(protocols, 0, name, &size, nullptr, className, &classSize, &time),
            ERROR_SUCCESS);
  EXPECT_STREQ(className, "");
  EXPECT_EQ(classSize, 0u);
  EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u);
  // RegEnumKeyA takes the room by value and also counts the terminator: "Zeta" needs 5, so 4 is
  // too small.
  EXPECT_EQ(RegEnumKeyA(protocols, 0, name, 4), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyA(protocols, 0, name, 5), ERROR_SUCCESS);
  // Three keys have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(RegEnumKeyA(protocols, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
  for (HKEY key : {protocols, again, duplicate}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, DefaultValuesAndTheirBuffers) {
  EXPECT_EQ(set("VEXO\\Protocols\\Display\\DispPO", "DispTM"), ERROR_SUCCESS);  // creates the path
  EXPECT_EQ(query("vexo\\protocols\\display\\disppo"), "DispTM");
  // Keys made on the way to a deeper one have no value, and that is an error to the reader, unlike
  // the empty value set below.
  EXPECT_EQ(query("VEXO\\Protocols"), "<error 2>") << "a key without a value";
  EXPECT_EQ(query("VEXO\\Missing"), "<error 2>");
  EXPECT_EQ(set("VEXO\\Protocols\\Display", ""), ERROR_SUCCESS);
  EXPECT_EQ(query("VEXO\\Protocols\\Display"), "");
  HKEY display = nullptr;
  ASSERT_EQ(open("VEXO\\Protocols\\Display", &display), ERROR_SUCCESS);
  // An empty path and a null path both address the key behind the handle.
  EXPECT_EQ(set("", "DispPO", display), ERROR_SUCCESS);
  EXPECT_EQ(query(nullptr, display), "DispPO");
  EXPECT_EQ(query("DISPPO", display), "DispTM");

  // "DispPO" needs 7 bytes with its terminator. That size is reported on success and when the
  // buffer is too small, so a caller can ask with a null buffer or retry with the right room. A
  // negative size is refused and left unchanged.
  struct Case {
    LONG size;
    bool buffer;
    LONG error;
    LONG sizeAfter;
  } cases[] = {
      {7, true, ERROR_SUCCESS, 7},   {64, true, ERROR_SUCCESS, 7},
      {6, true, ERROR_MORE_DATA, 7}, {0, true, ERROR_MORE_DATA, 7},
      {0, false, ERROR_SUCCESS, 7},  {-1, true, ERROR_INVALID_PARAMETER, -1},
  };
  for (const Case& c : cases) {
    char value[64] = "untouched";
    LONG size = c.size;
    EXPECT_EQ(RegQueryValueA(display, nullptr, c.buffer ? value : nullptr, &size), c.error)
        << c.size;
    EXPECT_EQ(size, c.sizeAfter) << c.size;
    // A call that fails must not leave part of the value in the buffer.
    EXPECT_STREQ(value, c.error == ERROR_SUCCESS && c.buffer ? "DispPO" : "untouched") << c.size;
  }
  EXPECT_EQ(RegQueryValueA(display, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueA(display, nullptr, 4 /* a DWORD value */, "x", 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueA(display, nullptr, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set("", "x"), ERROR_ACCESS_DENIED) << "the root holds no value";
  RegCloseKey(display);
}

TEST_F(Registry, NamesAreDataNeverSql) {
  // Pasted into a statement, the first name would close the quoted text and drop a table; the
  // others try format directives, quotes, a separator and characters outside ASCII.
  const char* names[] = {"x'); DROP TABLE keys; --", "%s%n", "a\"b", "semi;colon", "üñí"};
  for (const char* name : names) {
    std::string path = std::string("VEXO\\") + name;
    EXPECT_EQ(set(path.c_str(), name), ERROR_SUCCESS) << name;
    EXPECT_EQ(query(path.c_str()), name);
  }
  // The count shows that each name became one key of its own and that the earlier ones are still
  // there.
  EXPECT_EQ(subkeys("VEXO").size(), std::size(names));
}

TEST_F(Registry, BadPathsAndHandlesAreRefused) {
  HKEY key = nullptr;
  std::string longName(256, 'n');
  // A leading, doubled or trailing backslash leaves an empty name in the path, which is a
  // different error from a name that is too long.
  struct Case {
    std::string path;
    LONG error;
  } cases[] = {
      {"\\VEXO", ERROR_BAD_PATHNAME},
      {"VEXO\\\\Protocols", ERROR_BAD_PATHNAME},
      {"VEXO\\", ERROR_BAD_PATHNAME},
      {longName, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              c.error)
        << c.path;
    EXPECT_EQ(key, nullptr);
  }
  // Dropping one character from the 256 gives the longest name that is accepted.
  EXPECT_EQ(set(longName.substr(1).c_str(), "255 characters are allowed"), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "VEXO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            nullptr, nullptr),
            ERROR_INVALID_PARAMETER);

  HKEY closed = create("VEXO");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  HKEY reopened = create("VEXO");  // may reuse the slot, never the value
  EXPECT_NE(reopened, closed);
  char name[32];
  LONG size = sizeof name;
  // None of these may be followed as a pointer: the small numbers would crash if they were, and
  // the address of a local variable points to memory that holds no key. A handle closed once is
  // refused just like one that never existed.
  for (HKEY bad : {closed, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(uintptr_t{0x1234}),
                   reinterpret_cast<HKEY>(uintptr_t{0x8000000A}), reinterpret_cast<HKEY>(&size)}) {
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(bad, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyA(bad, 0, name, sizeof name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueA(bad, nullptr, name, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueA(bad, nullptr, REG_SZ, "x", 1), ERROR_INVALID_HANDLE);
  }
  // Closing the predefined root is accepted, although it was never opened.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reopened), ERROR_SUCCESS);
}

TEST_F(Registry, AHandleCanDoWhatItWasOpenedFor) {
  RegCloseKey(create("VEXO\\Protocols"));
  HKEY reader = nullptr;
  ASSERT_EQ(open("VEXO", &reader, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(set("", "x", reader), ERROR_ACCESS_DENIED);
  HKEY existing = nullptr;
  // The rights of the parent handle decide, not those requested for the new key, and they matter
  // only when a key really has to be made.
  EXPECT_EQ(
      RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &existing, nullptr),
      ERROR_ACCESS_DENIED);
  EXPECT_EQ(
      RegCreateKeyExA(reader, "Protocols", 0, nullptr, 0, KEY_READ, nullptr, &existing, nullptr),
      ERROR_SUCCESS)
      << "opening an existing key creates nothing";
  char name[32];
  EXPECT_EQ(RegEnumKeyA(reader, 0, name, sizeof name), ERROR_SUCCESS);
  HKEY writer = nullptr;
  // This handle has the one right to set a value. It can write the key's own value, but creating a
  // subkey, reading that value back and listing keys are refused.
  ASSERT_EQ(open("VEXO", &writer, KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(set("", "value", writer), ERROR_SUCCESS);
  EXPECT_EQ(set("Other", "value", writer), ERROR_ACCESS_DENIED) << "creating needs CREATE_SUB_KEY";
  EXPECT_EQ(query("", writer), "<error 5>");
  EXPECT_EQ(RegEnumKeyA(writer, 0, name, sizeof name), ERROR_ACCESS_DENIED);
  // The value is read through the root, since the writer's handle cannot show that its own write
  // arrived.
  EXPECT_EQ(query("VEXO"), "value");
  for (HKEY key : {reader, existing, writer}) RegCloseKey(key);
}

TEST_F(Registry, TheStoreOutlivesItsHandlesAndLiesWhereItIsNamed) {
  // Without the variable the store falls back to its default place in the Windows directory.
  unsetenv("VEXO_REGISTRY");
  std::filesystem::remove_all(dir.windows());
  EXPECT_EQ(set("VEXO\\VersionControl\\VersionChecking\\OnStartUp", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(storeFile())) << "the default store, directory created";
  EXPECT_EQ(query("VEXO\\VersionControl\\VersionChecking\\OnStartUp"), "1");

  std::string other = dir.path() + "/other.db";
  // The change takes effect in the running process: the next query goes to the new store, creates
  // it, and does not find the key of the old one.
  setenv("VEXO_REGISTRY", other.c_str(), 1);
  EXPECT_EQ(query("VEXO\\VersionControl\\VersionChecking\\OnStartUp"), "<error 2>");
  EXPECT_TRUE(std::filesystem::exists(other));
  // A store named by the variable does not get its directory made, unlike the default one, and
  // reading fails the same way as writing.
  setenv("VEXO_REGISTRY", (dir.path() + "/no/such/dir/registry.db").c_str(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(open("VEXO", &key), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(set("VEXO", "x"), ERROR_PATH_NOT_FOUND);
}

TEST_F(Registry, AnAllocationFailureOpensNothing) {
  vxAllocFailNth(1);
  // Starting from a value that is not null shows that the failed call clears the handle, so a
  // caller cannot go on with a stale one.
  HKEY key = reinterpret_cast<HKEY>(uintptr_t{1});
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "VEXO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(subkeys(""), std::vector<std::string>{}) << "and creates nothing";
}

TEST_F(Registry, ACorruptOrForeignStoreIsReportedAndLeftAlone) {
  std::string foreignFile = dir.path() + "/foreign.db";
  // A real SQLite database with a table of its own: it opens without error, so it has to be
  // recognised as foreign by its content.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreignFile.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string foreign = fileBytes(foreignFile);
  ASSERT_GT(foreign.size(), 100u);
  // The length of 25 keeps the bytes after the NUL in the junk. The damaged case keeps the first
  // 100 bytes, which are SQLite's file header, and overwrites the rest, so the file still looks
  // like a database at first glance.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"junk", std::string("this is not a database\0\xff\x01", 25) + std::string(4096, 'x')},
      {"another program's database", foreign},
      {"damaged pages", foreign.substr(0, 100) + std::string(foreign.size() - 100, 'Z')},
  };
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the registry opens it.
    std::ofstream(storeFile(), std::ios::binary) << c.bytes;
    HKEY key = nullptr;
    EXPECT_EQ(open("VEXO", &key), ERROR_BADDB) << c.what;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "VEXO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_BADDB)
        << c.what;
    EXPECT_EQ(set("VEXO", "x"), ERROR_BADDB) << c.what;
    // A repair, a new schema or a fresh store in its place would all change these bytes.
    EXPECT_EQ(fileBytes(storeFile()), c.bytes) << c.what << " is left as it was";
  }
}

TEST_F(Registry, AReadOnlyStoreCanBeReadButNotWritten) {
  EXPECT_EQ(set("VEXO\\Protocols\\Display", "DispPO"), ERROR_SUCCESS);
  // Taken before the mode changes; the comparison at the end shows that neither the reads nor the
  // refused writes touched the file.
  std::string before = fileBytes(storeFile());
  ASSERT_EQ(chmod(storeFile().c_str(), 0444), 0);
  EXPECT_EQ(query("VEXO\\Protocols\\Display"), "DispPO");
  EXPECT_EQ(subkeys("VEXO\\Protocols"), std::vector<std::string>{"Display"});
  HKEY key = create("VEXO\\Protocols");  // exists: opened without a write
  // The handle was given full access, yet the write still fails, because the store itself cannot
  // be written.
  EXPECT_EQ(set("", "x", key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(set("VEXO\\New", "x"), ERROR_ACCESS_DENIED);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(fileBytes(storeFile()), before);
}

// Runs `child` in a forked process; its result is the exit status.
pid_t spawn(int (*child)(int), int argument) {
  pid_t pid = fork();
  // _exit keeps the child from returning into the test and running the fixture's destructors on
  // the parent's directory.
  if (pid == 0) _exit(child(argument));
  return pid;
}

// Waits for the child and reaps it, so it can be called once for each process. A child ended by a
// signal gives 128 plus its number, for example 137 for SIGKILL, which is above the small codes
// the child functions return.
int exitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes under one key shared with the other process and under one of its own, so both contended
// and separate keys are covered. The result names the step that failed.
int writeMany(int writer) {
  HKEY shared = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "VEXO\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &shared, nullptr))
    return 1;
  for (int i = 0; i < 150; ++i) {
    std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
    // The length of 0 does not shorten the value: the test reads "w2-149" back whole.
    if (RegSetValueA(shared, name.c_str(), REG_SZ, name.c_str(), 0)) return 2;
    std::string own = "VEXO\\Writer" + std::to_string(writer) + "\\" + name;
    if (RegSetValueA(HKEY_CLASSES_ROOT, own.c_str(), REG_SZ, "x", 1)) return 3;
  }
  return RegCloseKey(shared) ? 4 : 0;
}

TEST_F(Registry, TwoProcessesWritingAtOnceBothSucceed) {
  pid_t first = spawn(writeMany, 1);
  pid_t second = spawn(writeMany, 2);
  EXPECT_EQ(exitStatus(first), 0);
  EXPECT_EQ(exitStatus(second), 0);
  // Two writers with 150 names each, all different because the writer's number is part of the
  // name. A smaller count would mean that a write was reported as done and then lost.
  EXPECT_EQ(subkeys("VEXO\\Shared").size(), 300u);
  EXPECT_EQ(subkeys("VEXO\\Writer1").size(), 150u);
  EXPECT_EQ(query("VEXO\\Shared\\w2-149"), "w2-149");
}

int handleFromTheParent(int handle) {
  HKEY inherited = reinterpret_cast<HKEY>(static_cast<uintptr_t>(handle));
  char value[16];
  LONG size = sizeof value;
  // The fork copied the parent's memory, including whatever records the handle, so the refusal has
  // to come from noticing that the process has changed.
  if (RegQueryValueA(inherited, nullptr, value, &size) != ERROR_INVALID_HANDLE) return 1;
  HKEY own = nullptr;
  // Refusing the old handle must not spoil the registry for the child: it can open the key itself
  // and read the parent's value.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "VEXO", 0, KEY_READ, &own)) return 2;
  size = sizeof value;
  if (RegQueryValueA(own, nullptr, value, &size) || std::strcmp(value, "parent")) return 3;
  return RegCloseKey(own) ? 4 : 0;
}

// In a child of its own (the memory store is for the rest of a process):
// with no store it may create, the registry works from memory, writes
// nothing to disk, and starts empty, even where a store on disk exists.
int useMemory(int) {
  HKEY key = nullptr;
  // The failure has to come first. It shows that the store really cannot be made and that memory
  // is not used until it is asked for.
  if (RegSetValueA(HKEY_CLASSES_ROOT, "VEXO", REG_SZ, "x", 0) != ERROR_PATH_NOT_FOUND) return 1;
  if (registryUseMemory() != ERROR_SUCCESS) return 2;
  if (RegSetValueA(HKEY_CLASSES_ROOT, "VEXO\\Protocols", REG_SZ, "memory", 0) != ERROR_SUCCESS)
    return 3;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "VEXO\\Protocols", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 4;
  RegCloseKey(key);
  char value[16];
  LONG size = sizeof value;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, "VEXO\\Protocols", value, &size) ||
      std::strcmp(value, "memory"))
    return 5;
  // Names a usable store after the switch to memory; the registry must not go back to disk.
  setenv("VEXO_REGISTRY", getenv("VEXO_TEST_DISK_STORE"), 1);
  size = sizeof value;
  // In memory VEXO exists only as the parent of Protocols and has no value. On disk its value is
  // "on disk", so finding one here would show that the disk store was read.
  if (RegQueryValueA(HKEY_CLASSES_ROOT, "VEXO", value, &size) != ERROR_FILE_NOT_FOUND) return 6;
  return 0;
}

TEST_F(Registry, WithoutAStoreItMayCreateTheRegistryWorksFromMemory) {
  std::string disk = dir.path() + "/disk.db";
  setenv("VEXO_REGISTRY", disk.c_str(), 1);
  EXPECT_EQ(set("VEXO", "on disk"), ERROR_SUCCESS);
  // The child function takes just an int, so the path travels through the environment, which the
  // fork copies.
  setenv("VEXO_TEST_DISK_STORE", disk.c_str(), 1);
  setenv("VEXO_REGISTRY", (dir.path() + "/no/such/dir/registry.db").c_str(), 1);
  EXPECT_EQ(exitStatus(spawn(useMemory, 0)), 0);
  // Not even the first directory of the missing path may have been created.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no"));
  setenv("VEXO_REGISTRY", disk.c_str(), 1);
  EXPECT_EQ(query("VEXO"), "on disk");
  EXPECT_EQ(subkeys("VEXO"), std::vector<std::string>{}) << "the memory store's key is not on disk";
  unsetenv("VEXO_TEST_DISK_STORE");
}

TEST_F(Registry, HandlesStayWithTheProcessThatOpenedThem) {
  EXPECT_EQ(set("VEXO", "parent"), ERROR_SUCCESS);
  HKEY key = create("VEXO");
  auto value = static_cast<int>(reinterpret_cast<uintptr_t>(key));  // small while few keys opened
  // The handle is passed on as an int; if it did not survive the conversion, the child would be
  // refused for the wrong reason.
  ASSERT_EQ(reinterpret_cast<HKEY>(static_cast<uintptr_t>(value)), key);
  EXPECT_EQ(exitStatus(spawn(handleFromTheParent, value)), 0);
  EXPECT_EQ(query(nullptr, key), "parent") << "the parent's handle still works";
  RegCloseKey(key);
}

// Imports keys until killed, telling the parent after each one.
int importUntilKilled(int pipeOut) {
  for (int i = 0;; ++i) {
    std::string path = "VEXO\\Import\\Key" + std::to_string(i);
    if (RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, path.c_str(), 0)) return 1;
    // The number is sent after the registry call has returned, so each one the parent reads stands
    // for a finished write.
    if (write(pipeOut, &i, sizeof i) != sizeof i) return 2;
  }
}

TEST_F(Registry, AProcessKilledInTheMiddleOfAnImportLeavesTheStoreWhole) {
  int done = -1;
  // The rounds wait for the numbers 20, 57, 94 and 131, so the kill falls at different points. The
  // store is kept between them, and each new child starts again at Key0, over keys that already
  // exist.
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = spawn(importUntilKilled, fds[1]);
    // The parent must give up its own writing end, or the draining loop below would never see the
    // end of the pipe.
    close(fds[1]);
    int last = -1;
    for (int target = 20 + 37 * round; last < target;)
      ASSERT_EQ(read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    kill(child, SIGKILL);  // somewhere inside a later write
    // Reads the numbers still in the pipe, so that last ends as the final write the child reported
    // before it died.
    while (read(fds[0], &last, sizeof last) == sizeof last) {
    }
    close(fds[0]);
    // The child must have died from the signal; a small code would mean that one of its writes had
    // failed earlier.
    EXPECT_EQ(exitStatus(child), 128 + SIGKILL);
    done = last;

    // Asks SQLite directly, so the verdict on the file does not depend on the registry code under
    // test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    std::vector<std::string> keys = subkeys("VEXO\\Import");
    // Numbers start at 0, so a last number of 57 stands for at least 58 keys. There can be more: a
    // write may have finished just before the kill without being reported, and earlier rounds
    // leave their keys behind.
    ASSERT_GE(keys.size(), static_cast<size_t>(done + 1)) << "every reported write is kept";
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string path = "VEXO\\Import\\" + keys[i];
      // The child stores each key's path as its value, so a key without one would show a write
      // that was cut in half.
      EXPECT_EQ(query(path.c_str()), path) << "a key and its value come together";
    }
    // A lock left behind by the dead process would make this write fail.
    EXPECT_EQ(set("VEXO\\Import", "still writable"), ERROR_SUCCESS);
  }
}

// Holds an exclusive lock on the store until told to go.
int holdTheLock(int pipes) {
  // spawn passes a single int, so two descriptors share it: ready in the low 16 bits and go above
  // them. With 4 and 5 the argument is 327684. Both have to be small enough to fit their half.
  int ready = pipes & 0xFFFF, go = pipes >> 16;
  sqlite3* db = nullptr;
  const char* path = std::getenv("VEXO_REGISTRY");
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
  char byte = 1;
  // The byte goes out once the lock is held, and the read then blocks, so the lock lasts until the
  // parent answers.
  if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) return 3;
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}

// The wait is a setting: a second here, not the default thirty.
TEST_F(Registry, ALockedStoreFailsClearlyAfterAWhile) {
  setenv("VEXO_REGISTRY_TIMEOUT_MS", "1000", 1);
  // Creates the store before the child locks it and leaves a value to compare with after the
  // failed write.
  EXPECT_EQ(set("VEXO", "before"), ERROR_SUCCESS);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = spawn(holdTheLock, ready[1] | (go[0] << 16));
  char byte = 0;
  // Without this wait the write below could get in before the child has its lock.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(set("VEXO", "during"), ERROR_LOCK_VIOLATION);  // after the busy timeout
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  EXPECT_EQ(exitStatus(child), 0);
  // The write that timed out must not appear later, once the lock is gone.
  EXPECT_EQ(query("VEXO"), "before");
  EXPECT_EQ(set("VEXO", "after"), ERROR_SUCCESS);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  unsetenv("VEXO_REGISTRY_TIMEOUT_MS");
}

}  // namespace
}  // namespace vexo::platform
