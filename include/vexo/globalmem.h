/* Global memory blocks: the form in which DIBs and other blocks are handed
 * between modules. A handle names a block; a movable block's bytes are reached
 * between vxGlobalLock and vxGlobalUnlock, and it may move while unlocked.
 * Every function checks its handle: 0, a freed handle or any value not handed
 * out here answers failure. One thread at a time. */
#ifndef VEXO_GLOBALMEM_H
#define VEXO_GLOBALMEM_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VXHGLOBAL;

enum {
  VX_GMEM_FIXED = 0x0000,    /* the handle is the block's address */
  VX_GMEM_MOVEABLE = 0x0002, /* the handle is not an address */
  VX_GMEM_ZEROINIT = 0x0040, /* new bytes are zero */
  VX_GMEM_SHARE = 0x2000     /* accepted; every block is shareable */
};

/* A new block, or 0 (out of memory, or flags other than those above). */
VX_API VXHGLOBAL vxGlobalAlloc(unsigned int flags, size_t size) VX_NOEXCEPT;
/* Resizes a block (VX_GMEM_ZEROINIT zeroes the bytes added). A locked movable
 * block cannot move, so it can only shrink; a fixed block moves only with
 * VX_GMEM_MOVEABLE and then answers its new address. 0 on failure, the block
 * unchanged; otherwise the handle. */
VX_API VXHGLOBAL vxGlobalReAlloc(VXHGLOBAL handle, size_t size, unsigned int flags) VX_NOEXCEPT;
/* The block's address, counting one lock on a movable block; 0 when invalid. */
VX_API void* vxGlobalLock(VXHGLOBAL handle) VX_NOEXCEPT;
/* Nonzero while the block stays locked after taking one lock off; 0 otherwise. */
VX_API int vxGlobalUnlock(VXHGLOBAL handle) VX_NOEXCEPT;
/* Frees the block, locked or not: 0 on success, the handle when invalid. */
VX_API VXHGLOBAL vxGlobalFree(VXHGLOBAL handle) VX_NOEXCEPT;
/* The block's size in bytes; 0 when invalid. */
VX_API size_t vxGlobalSize(VXHGLOBAL handle) VX_NOEXCEPT;
/* The lock count (low byte, at most 255); 0x8000 when the handle is invalid. */
VX_API unsigned int vxGlobalFlags(VXHGLOBAL handle) VX_NOEXCEPT;

#ifdef __cplusplus
}

namespace vx {
// A block's bytes while this lives: locked when made (null for an invalid
// handle), unlocked when it goes.
class LockedBlock {
 public:
  explicit LockedBlock(VXHGLOBAL handle) noexcept
      : handle_(handle), bytes_(static_cast<unsigned char*>(vxGlobalLock(handle))) {}
  ~LockedBlock() {
    if (bytes_) vxGlobalUnlock(handle_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  unsigned char* bytes() const noexcept { return bytes_; }

 private:
  VXHGLOBAL handle_;
  unsigned char* bytes_;
};
}  // namespace vx
#endif

#endif
