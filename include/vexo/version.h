/* Version control: the files a library depends on, compared with the versions
 * it expects, reported to a log file and to an optional display library.
 *
 * A library lists what it expects in its string table: string 10000 holds the
 * number of entries n, strings 10001 ... 10000 + n one entry each,
 * "FILE,A.B.C.D" optionally followed by up to five more ",N" (numbers carried
 * to the display library). Its own version is its version block (resource
 * type 16, id 1). The build gives both to a module (CMake:
 * vexo_add_version_resources).
 *
 * Settings are the default values of subkeys of HKEY_CLASSES_ROOT\VEXO\
 * VersionControl, named "Section\Key" ("VersionChecking\OnStartUp", ...), and
 * are imported at start-up from the [VersionChecking] and [VersionReporting]
 * sections of "VEXO.INI" (a value beginning with "*" leaves a setting alone).
 */
#ifndef VEXO_VERSION_H
#define VEXO_VERSION_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VX_VERSION_NAME_SIZE = 1024, VX_VERSION_PATH_SIZE = 2048, VX_VERSION_SETTING_SIZE = 1024 };

/* Comparison results: +-4 ... +-1 by the position of the first part that
 * differs (positive: the installed file is older than expected), 0 equal. */
enum { VX_VERSION_NOT_COMPARED = -99 };
enum {
  VX_REASON_STARTUP = 0,
  VX_REASON_FIRST_USE = 1,
  VX_REASON_ERROR = 2,
  VX_REASON_OCCASION = 3
};
enum { VX_VERBOSITY_ALL = 0, VX_VERBOSITY_ERRORS = 1, VX_VERBOSITY_WARNINGS = 2 };

/* One file of a check. The records of a report are one block, chained in
 * list order. The layout is the natural LP64 one of these fields:
 *     offset  size
 *        0      8   next record, null in the last
 *        8   1024   file name from the list, or
 *                   "<unable to parse expected version info>"
 *     1032   2048   full path of the loaded file, or
 *                   "<unable to retrieve file version info>"
 *     3080      8   expected version, four u16, major first
 *     3088      8   actual version, four u16
 *     3096      4   fifth number of the entry
 *     3100      4   sixth number
 *     3104      8   reserved, zero
 *     3112      4   seventh number
 *     3116      4   eighth number
 *     3120      8   reserved, zero
 *     3128      4   ninth number
 *     3132      4   reserved, zero
 *     3136      2   comparison result, -99 when not compared
 *     3138      6   (padding)
 *     3144      8   the loaded file while the check runs, else null
 *     size 3152 */
typedef struct VxVersionFile {
  struct VxVersionFile* next;
  char fileName[VX_VERSION_NAME_SIZE];
  char path[VX_VERSION_PATH_SIZE];
  uint16_t expected[4];
  uint16_t actual[4];
  uint32_t fifth;
  uint32_t sixth;
  uint32_t reserved1[2];
  uint32_t seventh;
  uint32_t eighth;
  uint32_t reserved2[2];
  uint32_t ninth;
  uint32_t reserved3;
  int16_t result;
  VXMODULE module;
} VxVersionFile;

/* The report handed to the display library:
 *     offset  size
 *        0      8   first file record
 *        8   1024   file name of the library checked
 *     1032      4   number of file records (i32)
 *     1036      2   worst result (i16)
 *     1038      2   verbosity (i16)
 *     1040      2   reason (i16)
 *     size 1048 */
typedef struct VxVersionReport {
  VxVersionFile* files;
  char libraryName[VX_VERSION_NAME_SIZE];
  int32_t fileCount;
  int16_t worst;
  int16_t verbosity;
  int16_t reason;
} VxVersionReport;

/* The display library "LOGVW32.DLL" exports this; its result is not used. */
typedef VXWORD (*VxShowVerControlDlgProc)(VxVersionReport* report);

/* Start-up: creates the settings key and imports "VEXO.INI"; 1, or 0 when
 * the key cannot be created. */
VX_EXPORT int32_t vxVersionControlInit(void) VX_NOEXCEPT;
/* Shutdown: sets "VersionChecking\OnFirstUse" to "0"; 1, or 0 when the key
 * cannot be opened or written. */
VX_EXPORT int32_t vxVersionControlTerm(void) VX_NOEXCEPT;
/* The first user's check of the kernel library's own dependencies, when
 * "VersionChecking\OnFirstUse" or else "VersionChecking\OnStartUp" asks for
 * it (vxInitialize runs it); the outcome is the report's business only. */
VX_EXPORT void vxVersionControlStartUpCheck(void) VX_NOEXCEPT;
/* Reads a setting. Numeric (non-zero): `out` is an int32_t that receives the
 * value as a decimal number (0 first, so also when absent). Otherwise `out`
 * receives the text and must hold VX_VERSION_SETTING_SIZE bytes; a longer
 * value reads as absent. 1 when the setting exists, else 0. */
VX_EXPORT int32_t vxGetRegistrySetting(const char* name, void* out, int16_t numeric) VX_NOEXCEPT;
/* Checks the files that `module` (file name `fileName`) expects and reports
 * the result as the settings ask; the worst result, -99 when the module has
 * no list or the records cannot be allocated. */
VX_EXPORT int16_t vxCheckVersionAPI(VXMODULE module, const char* fileName, int16_t reason,
                                    int16_t verbosity) VX_NOEXCEPT;
/* 1 when a worst result is to be reported at that verbosity. */
VX_EXPORT int32_t vxIsVersionBad(int16_t verbosity, int16_t result) VX_NOEXCEPT;
/* The module's file version (0.0.0.0 when it has none); 0 for a null out. */
VX_EXPORT int32_t vxGetInstanceVersion(VXMODULE module, uint16_t version[4]) VX_NOEXCEPT;
/* The kernel library's product version in `actual`, compared with
 * `expected`; -99 for a null argument. */
VX_EXPORT int16_t vxCheckVersionVEXO(const uint16_t expected[4], uint16_t actual[4]) VX_NOEXCEPT;

/* For tools: checks the library `fileName` (found by the library search
 * rules) as vxCheckVersionAPI would, without dialog or log file, and hands
 * each line the log would receive to `line`. 1 with the worst result in
 * `worst`, or 0 when the library cannot be loaded. */
typedef void (*VxVersionLineProc)(void* context, const char* line);
VX_EXPORT int32_t vxCheckVersionLines(const char* fileName, int16_t reason, int16_t verbosity,
                                      VxVersionLineProc line, void* context,
                                      int16_t* worst) VX_NOEXCEPT;

#ifdef __cplusplus
}
#define VX_VERSION_ASSERT_(cond, what) static_assert(cond, what)
#else
#define VX_VERSION_ASSERT_(cond, what) _Static_assert(cond, what)
#endif

VX_VERSION_ASSERT_(offsetof(VxVersionFile, next) == 0, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, fileName) == 8, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, path) == 1032, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, expected) == 3080, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, actual) == 3088, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, fifth) == 3096, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, sixth) == 3100, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, reserved1) == 3104, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, seventh) == 3112, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, eighth) == 3116, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, reserved2) == 3120, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, ninth) == 3128, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, reserved3) == 3132, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, result) == 3136, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionFile, module) == 3144, "file record layout");
VX_VERSION_ASSERT_(sizeof(VxVersionFile) == 3152, "file record layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, files) == 0, "report layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, libraryName) == 8, "report layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, fileCount) == 1032, "report layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, worst) == 1036, "report layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, verbosity) == 1038, "report layout");
VX_VERSION_ASSERT_(offsetof(VxVersionReport, reason) == 1040, "report layout");
VX_VERSION_ASSERT_(sizeof(VxVersionReport) == 1048, "report layout");
#undef VX_VERSION_ASSERT_

#endif
