#include <cstring>

#include <gtest/gtest.h>

#include "win/memory.h"

namespace {

bool AllZero(const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(MemoryHeap, BlocksBelongToTheirHeap) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 100));
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  EXPECT_TRUE(HeapValidate(heap, 0, p));
  std::memset(p, 'x', 100);

  // Growing in place only is refused and leaves the block as it was.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 200), nullptr);
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  auto* q = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 300));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[99], 'x');
  EXPECT_TRUE(AllZero(q + 100, 200));
  EXPECT_EQ(HeapSize(heap, 0, q), 300u);

  // Another heap's blocks, and blocks already freed, are refused.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, q));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, q), static_cast<SIZE_T>(-1));
  void* other = HeapAlloc(heap, 0, 0);  // a zero-size block is a block too
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, other));
  EXPECT_FALSE(HeapFree(heap, 0, other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));

  HeapAlloc(heap, 0, 1000);  // left for HeapDestroy (the leak checker would see it otherwise)
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
}

TEST(MemoryHeap, FixedSizeHeapRefusesMoreThanItsMaximum) {
  HANDLE heap = HeapCreate(0, 0, 4096);
  void* a = HeapAlloc(heap, 0, 3000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 2000), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, a, 5000), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  EXPECT_NE(HeapAlloc(heap, 0, 4000), nullptr);
  HeapDestroy(heap);
}

TEST(MemoryGlobal, MoveableBlocksAreReachedThroughLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_TRUE(AllZero(p, 64));
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalSize(h), 64u);
  std::strcpy(p, "clipboard text");

  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // Locked without GMEM_MOVEABLE: it may not move, so it cannot grow.
  EXPECT_EQ(GlobalReAlloc(h, 4096, 0), nullptr);
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_ZEROINIT), h);  // the handle stays
  EXPECT_EQ(GlobalSize(h), 4096u);
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_STREQ(p, "clipboard text");
  EXPECT_TRUE(AllZero(p + 64, 4096 - 64));
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // already freed
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MemoryGlobal, FixedBlocksAreTheirOwnHandles) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "Local" : "Global");
    HGLOBAL h = local ? LocalAlloc(LPTR, 16) : GlobalAlloc(GPTR, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(local ? LocalLock(h) : GlobalLock(h), h);
    EXPECT_TRUE(AllZero(h, 16));
    std::memcpy(h, "0123456789abcde", 16);
    EXPECT_EQ(local ? LocalHandle(h) : GlobalHandle(h), h);
    // It moves only when allowed to.
    EXPECT_EQ(local ? LocalReAlloc(h, 1 << 20, 0) : GlobalReAlloc(h, 1 << 20, 0), nullptr);
    HGLOBAL moved = local ? LocalReAlloc(h, 1 << 20, LMEM_MOVEABLE) : GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::memcmp(moved, "0123456789abcde", 16), 0);
    EXPECT_EQ(local ? LocalSize(moved) : GlobalSize(moved), static_cast<SIZE_T>(1 << 20));
    EXPECT_EQ(local ? LocalFree(moved) : GlobalFree(moved), nullptr);
  }
  int stack = 0;
  EXPECT_EQ(LocalFree(&stack), &stack);  // not ours: refused, not freed
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(MemoryVirtual, ReservedPagesAreCommittedDecommittedAndReleased) {
  const SIZE_T size = 16 * 4096;
  auto* base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  auto* page = static_cast<char*>(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(page, base + 4096);
  page[0] = 'a';
  page[4095] = 'z';
  EXPECT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
  EXPECT_TRUE(AllZero(page, 4096));
  EXPECT_EQ(VirtualAlloc(base + size, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);  // outside
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_FALSE(VirtualFree(base, size, MEM_RELEASE));  // a release takes size 0
  EXPECT_FALSE(VirtualFree(page, 0, MEM_RELEASE));     // and the base address
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));

  auto* rw = static_cast<char*>(VirtualAlloc(nullptr, 100, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(rw, nullptr);
  rw[99] = 1;
  EXPECT_TRUE(VirtualFree(rw, 0, MEM_RELEASE));
  EXPECT_EQ(VirtualAlloc(nullptr, 100, MEM_COMMIT, 0x999), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
