/* The error registry: message tables of other modules, registered from a
 * text file, a text resource of a loaded module, or a procedure exported by
 * a library, and looked up by registration handle and message id.
 *
 * Message lines: `<id> "<text>" <help context>`; anything after the help
 * context is ignored. Every function returns a status code; its text comes
 * from ErrGetRegErrorString. */
#ifndef VEXO_ERRREGISTRY_H
#define VEXO_ERRREGISTRY_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VX_ERR_OK = 0,
  VX_ERR_UNKNOWN = 1,
  VX_ERR_CANT_OPEN_FILE = 2,
  VX_ERR_CANT_LOCATE_FILE = 3,
  VX_ERR_NOT_REGISTERED = 4,
  VX_ERR_MEMORY = 5,
  VX_ERR_NO_RECORDS = 6,
  VX_ERR_NULL_POINTER = 7,
  VX_ERR_RECORD_NOT_FOUND = 8,
  VX_ERR_INVALID_LINE = 9,
  VX_ERR_HELP_FAILED = 10,
  VX_ERR_RESOURCE_NOT_FOUND = 11,
  VX_ERR_RESOURCE_NOT_LOADED = 12,
  VX_ERR_RESOURCE_NOT_LOCKED = 13,
  VX_ERR_INVALID_DATA = 14,
  VX_ERR_NO_MESSAGE = 15,
  VX_ERR_NULL_INSTANCE = 16,
  VX_ERR_INVALID_HANDLE = 17
};

/* The procedure ErrRegisterDLL calls: it stores the global memory handle of
 * a block of message lines (ended by a NUL) and returns 0. The library keeps
 * the block: the registry only reads it. */
typedef int32_t (*VxErrorTableProc)(void** globalHandle);

VX_EXPORT int32_t ErrRegisterFile(const char* moduleId, const char* fileName, const char* helpFile,
                                  uint16_t* handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrRegisterRes(const char* moduleId, VXMODULE instance, const char* resourceName,
                                 const char* resourceType, const char* helpFile,
                                 uint16_t* handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrRegisterDLL(const char* moduleId, const char* libraryName,
                                 const char* procName, const char* helpFile,
                                 uint16_t* handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrUnRegisterFile(uint16_t handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrUnRegisterRes(uint16_t handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrUnRegisterDLL(uint16_t handle) VX_NOEXCEPT;
VX_EXPORT int32_t ErrGetMsg(uint16_t handle, uint16_t messageId, char* buffer,
                            uint16_t size) VX_NOEXCEPT;
VX_EXPORT int32_t ErrGetHelpInfo(uint16_t handle, uint16_t messageId, uint16_t* helpContext,
                                 char* helpFile, uint16_t size) VX_NOEXCEPT;
VX_EXPORT int32_t ErrShowHelp(uint16_t handle, uint16_t messageId) VX_NOEXCEPT;
VX_EXPORT void ErrGetRegErrorString(int32_t status, char* buffer, uint16_t size) VX_NOEXCEPT;

/* For tools: the number of messages of a registration and the n-th one
 * (id, text, help context); VX_ERR_RECORD_NOT_FOUND or VX_ERR_NO_MESSAGE. */
VX_EXPORT int32_t vxErrGetMessageCount(uint16_t handle, uint16_t* count) VX_NOEXCEPT;
VX_EXPORT int32_t vxErrGetMessageAt(uint16_t handle, uint16_t index, int16_t* id, const char** text,
                                    uint16_t* helpContext) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
