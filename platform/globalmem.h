// Global memory: the handle-based blocks in which DIBs, error registry message
// blocks and printer name blocks travel between modules.
//
// A movable block is named by a handle that is never a pointer: its bytes are
// reached only between GlobalLock and GlobalUnlock, and while its lock count is
// 0 it may move (GlobalReAlloc). A fixed block's handle is its address, as
// callers of fixed memory expect. Every function validates the handle it gets:
// 0, a freed handle, 0xFFFF or any value this family did not hand out answers
// failure with ERROR_INVALID_HANDLE, never a read of foreign memory.
//
// Blocks come from the system allocator, so tests can fail the k-th one. A
// block of size 0 is valid: GlobalSize answers 0 and GlobalLock a pointer
// that must not be read. One thread at a time, like the rest of the system.
#ifndef VEXO_PLATFORM_GLOBALMEM_H
#define VEXO_PLATFORM_GLOBALMEM_H

#include "platform/platform.h"

namespace vexo::platform {

using HGLOBAL = void*;
using UINT = unsigned int;

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_SHARE = 0x2000,     // accepted for callers that pass it; every block is shareable
  GMEM_LOCKCOUNT = 0x00FF  // GlobalFlags: the lock count in the low byte
};
enum : DWORD { ERROR_NOT_LOCKED = 158 };

// A new block of `size` bytes, zero-filled with GMEM_ZEROINIT; 0 when out of
// memory (ERROR_NOT_ENOUGH_MEMORY) or for flags other than those above
// (ERROR_INVALID_PARAMETER).
HGLOBAL GlobalAlloc(UINT flags, size_t size) noexcept;

// Resizes the block; with GMEM_ZEROINIT the bytes added are zero. A movable
// block keeps its handle; it can move only while unlocked, so a locked block
// only shrinks or keeps its size in place. A fixed block moves only when
// GMEM_MOVEABLE is passed, and then answers its new address as the handle.
// Answers 0 on failure, the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t size, UINT flags) noexcept;

// The block's address; a movable block's lock count goes up by one (fixed
// blocks are not counted). 0 for an invalid handle.
void* GlobalLock(HGLOBAL handle) noexcept;

// Takes one lock off a movable block. Nonzero while it stays locked; 0 when it
// is now unlocked (ERROR_SUCCESS), was not locked or is fixed
// (ERROR_NOT_LOCKED), or the handle is invalid (ERROR_INVALID_HANDLE).
BOOL GlobalUnlock(HGLOBAL handle) noexcept;

// Releases the block, locked or not. 0 on success; the handle itself when it
// is invalid.
HGLOBAL GlobalFree(HGLOBAL handle) noexcept;

// The block's size in bytes as last requested; 0 for an invalid handle.
size_t GlobalSize(HGLOBAL handle) noexcept;

// The lock count in GMEM_LOCKCOUNT (saturated at 255); GMEM_INVALID_HANDLE for
// an invalid handle.
enum : UINT { GMEM_INVALID_HANDLE = 0x8000 };
UINT GlobalFlags(HGLOBAL handle) noexcept;

}  // namespace vexo::platform

#endif
