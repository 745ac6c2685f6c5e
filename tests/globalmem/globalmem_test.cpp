/*
 * Checks the global memory calls through their handles, sizes, lock counts and last-error codes. A
 * movable block has a handle distinct from its address and is reached by locking, while a fixed
 * block's handle is the address itself. The tests follow blocks through allocating, locking,
 * resizing and freeing, then try stale or made-up handles, extreme sizes and allocations forced to
 * fail. Each test frees the blocks it obtains, because they live outside any fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/globalmem.h"

using namespace vexo::platform;

namespace {

TEST(GlobalMem, MovableBlockIsReachedOnlyThroughItsLocks) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(handle), 100u);
  EXPECT_EQ(GlobalFlags(handle), 0u);

  auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(static_cast<void*>(bytes), handle);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // A second lock yields the same address and adds to the count, which GlobalFlags reports as 2.
  EXPECT_EQ(GlobalLock(handle), bytes);
  EXPECT_EQ(GlobalFlags(handle), 2u);

  EXPECT_NE(GlobalUnlock(handle), 0);  // still locked once
  // Zero is returned both when the last lock goes and when there was none to remove; only the last
  // error tells the two apart.
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMem, FixedBlockHandleIsItsAddressAndIsNotCounted) {
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalLock(handle), handle);
  EXPECT_EQ(GlobalFlags(handle), 0u);
  // The lock above was not counted, so there is nothing to undo and the call reports
  // ERROR_NOT_LOCKED.
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalSize(handle), 16u);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

// Every function refuses what it did not hand out, and what it already took back.
TEST(GlobalMem, InvalidHandlesAnswerFailure) {
  HGLOBAL freedMovable = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL freedFixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_EQ(GlobalFree(freedMovable), nullptr);
  ASSERT_EQ(GlobalFree(freedFixed), nullptr);
  HGLOBAL reused = GlobalAlloc(GMEM_MOVEABLE, 8);  // takes the freed slot
  ASSERT_NE(reused, nullptr);
  // Even in a reused slot the new handle differs, so the old one cannot reach the new block.
  EXPECT_NE(reused, freedMovable);
  int local = 0;
  // The last two are near misses made from the live handle, one with bit 32 flipped and one with
  // 0x10000 added. A lookup that ignored those bits would accept them.
  const HGLOBAL invalid[] = {
      nullptr,
      reinterpret_cast<HGLOBAL>(uintptr_t{0xFFFF}),
      freedMovable,
      freedFixed,
      &local,
      reinterpret_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(reused) ^ (uintptr_t{1} << 32)),
      reinterpret_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(reused) + (uintptr_t{0x1000} << 4))};
  for (HGLOBAL handle : invalid) {
    SCOPED_TRACE(handle);
    // Cleared each turn so that the error checked next comes from this GlobalLock.
    SetLastError(0);
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalUnlock(handle), 0);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFlags(handle), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GlobalReAlloc(handle, 4, GMEM_MOVEABLE), nullptr);
    // GlobalFree returns the handle on failure and null on success.
    EXPECT_EQ(GlobalFree(handle), handle);
  }
  // None of the refused calls may have resized or freed the live block.
  EXPECT_EQ(GlobalSize(reused), 8u);
  EXPECT_EQ(GlobalFree(reused), nullptr);
}

TEST(GlobalMem, ReAllocKeepsContentsAndZeroesGrowth) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(handle), "abcd", 4);
  GlobalUnlock(handle);

  // Not locked here, so the block may move to grow; the handle stays the same.
  EXPECT_EQ(GlobalReAlloc(handle, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), handle);
  EXPECT_EQ(GlobalSize(handle), 4096u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
  EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
  for (int i = 4; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;

  // Locked: the address must hold, so it shrinks in place and cannot grow.
  EXPECT_EQ(GlobalReAlloc(handle, 2, 0), handle);
  EXPECT_EQ(GlobalLock(handle), bytes);
  // Growing from 2 to 3 bytes fits in the memory already held, so it works while locked. Byte 2
  // still held the old 'c' and must be zeroed.
  EXPECT_EQ(GlobalReAlloc(handle, 3, GMEM_ZEROINIT), handle);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(GlobalReAlloc(handle, 8192, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The refused growth left the size as it was.
  EXPECT_EQ(GlobalSize(handle), 3u);
  EXPECT_EQ(GlobalFree(handle), nullptr);  // freeing a locked block is allowed
}

TEST(GlobalMem, FixedBlockMovesOnlyWhenAllowed) {
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED, 8);
  std::memcpy(handle, "fixedmem", 8);
  // Without GMEM_MOVEABLE the block may not change address, so growing from 8 bytes to 1 MiB fails
  // and the old block stays valid.
  EXPECT_EQ(GlobalReAlloc(handle, 1 << 20, 0), nullptr);
  // The address is the handle, so a move yields a new handle and the old one must no longer be
  // used.
  HGLOBAL moved = GlobalReAlloc(handle, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalLock(moved), moved);
  EXPECT_EQ(std::memcmp(moved, "fixedmem", 8), 0);
  EXPECT_EQ(GlobalSize(moved), size_t{1} << 20);
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMem, RefusesUnknownFlagsAndAbsurdSizes) {
  EXPECT_EQ(GlobalAlloc(0x0080, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Zero bytes is a valid size: the block gets a handle and can even be locked.
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(handle), 0u);
  EXPECT_NE(GlobalLock(handle), nullptr);
  EXPECT_EQ(GlobalReAlloc(handle, SIZE_MAX / 2, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMem, ManyBlocksKeepTheirHandles) {
  constexpr int kCount = 300;  // grows the table several times
  HGLOBAL handles[kCount];
  for (int i = 0; i < kCount; ++i) {
    // Every third block is fixed, so both kinds are mixed in the table while it grows.
    handles[i] = GlobalAlloc(i % 3 ? GMEM_MOVEABLE : GMEM_FIXED, sizeof(int));
    ASSERT_NE(handles[i], nullptr);
    std::memcpy(GlobalLock(handles[i]), &i, sizeof i);
    GlobalUnlock(handles[i]);
  }
  // Frees the even ones first; the odd ones must still hold their own numbers among the gaps.
  for (int i = 0; i < kCount; i += 2) ASSERT_EQ(GlobalFree(handles[i]), nullptr);
  for (int i = 1; i < kCount; i += 2) {
    int value = -1;
    std::memcpy(&value, GlobalLock(handles[i]), sizeof value);
    EXPECT_EQ(value, i);
    GlobalUnlock(handles[i]);
    ASSERT_EQ(GlobalFree(handles[i]), nullptr);
  }
}

TEST(GlobalMem, AllocationFailuresLeaveNothingBehind) {
  // First call grows the slot table and allocates the block: fail each in turn.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32);
    // The failure was used up if none is pending; the loop ends with the first n beyond the
    // allocations made.
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    if (!failed) {
      ASSERT_NE(handle, nullptr);
      GlobalFree(handle);
      break;
    }
    EXPECT_EQ(handle, nullptr) << n;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(handle), "keep", 4);
  GlobalUnlock(handle);
  // Growing 4 bytes to 64 KiB needs new memory. When that fails, the old block must keep its size
  // and contents.
  vxAllocFailNth(1);
  EXPECT_EQ(GlobalReAlloc(handle, 1 << 16, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalSize(handle), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(handle), "keep", 4), 0);
  GlobalFree(handle);
}

}  // namespace
