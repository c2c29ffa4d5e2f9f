// Heaps, Global/Local memory and virtual memory. Every block is its own
// malloc allocation (so the host's memory checkers see overruns and leaks);
// sizes, handles and lock counts are kept in side tables.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win/memory.h"

namespace {

void* AllocateBlock(SIZE_T bytes, bool zero) {
  void* p = std::malloc(bytes ? bytes : 1);  // a zero-size block is still a unique block
  if (p && zero) std::memset(p, 0, bytes);
  return p;
}

// Resizes a block. It may move only when `mayMove`; otherwise only a block
// that does not grow is kept (the pointer stays). New bytes are zeroed when
// `zero`. Null on failure, the old block left as it was.
void* ResizeBlock(void* p, SIZE_T oldSize, SIZE_T bytes, bool mayMove, bool zero) {
  if (!mayMove) return bytes <= oldSize ? p : nullptr;
  void* q = std::realloc(p, bytes ? bytes : 1);
  if (q && zero && bytes > oldSize) std::memset(static_cast<char*>(q) + oldSize, 0, bytes - oldSize);
  return q;
}

// ---- Heaps -----------------------------------------------------------------------

struct Heap {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> blocks;
  SIZE_T maximum = 0;  // 0: growable
  SIZE_T used = 0;
  bool process = false;

  ~Heap() {
    for (auto& [p, size] : blocks) std::free(p);
  }
};

struct HeapRegistry {
  std::mutex lock;
  std::unordered_map<HANDLE, std::shared_ptr<Heap>> heaps;
  HANDLE processHeap = nullptr;
};

HeapRegistry& Heaps() {
  static HeapRegistry* registry = [] {
    auto* r = new HeapRegistry;  // outlives static destructors
    auto heap = std::make_shared<Heap>();
    heap->process = true;
    r->processHeap = reinterpret_cast<HANDLE>(heap.get());
    r->heaps.emplace(r->processHeap, std::move(heap));
    return r;
  }();
  return *registry;
}

std::shared_ptr<Heap> FindHeap(HANDLE h) {
  auto& registry = Heaps();
  std::lock_guard guard(registry.lock);
  auto it = registry.heaps.find(h);
  if (it != registry.heaps.end()) return it->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// ---- Global/Local memory ------------------------------------------------------------

struct GlobalBlock {
  void* data;
  SIZE_T size;
  bool moveable;
  unsigned locks;
};

struct GlobalTable {
  std::mutex lock;
  std::unordered_map<void*, GlobalBlock> byHandle;  // fixed blocks: handle == data
  std::unordered_map<void*, void*> moveableByData;
};

GlobalTable& Globals() {
  static GlobalTable* table = new GlobalTable;  // outlives static destructors
  return *table;
}

// Lock held.
GlobalBlock* FindGlobal(GlobalTable& table, HGLOBAL h) {
  auto it = table.byHandle.find(h);
  if (it != table.byHandle.end()) return &it->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

constexpr unsigned kMaxLocks = 255;  // the lock count sticks there

// ---- Virtual memory ----------------------------------------------------------------------

struct VirtualTable {
  std::mutex lock;
  std::map<uintptr_t, SIZE_T> regions;  // base -> length of each reservation
};

VirtualTable& Virtuals() {
  static VirtualTable* table = new VirtualTable;
  return *table;
}

bool ProtectionOf(DWORD protect, int* prot) {
  switch (protect) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

uintptr_t PageSize() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

// The reservation holding [address, address + size); lock held.
std::map<uintptr_t, SIZE_T>::iterator RegionOf(VirtualTable& table, uintptr_t address, SIZE_T size) {
  auto it = table.regions.upper_bound(address);
  if (it == table.regions.begin()) return table.regions.end();
  --it;
  if (address + size > it->first + it->second || address + size < address) return table.regions.end();
  return it;
}

}  // namespace

extern "C" {

// ---- Heaps -----------------------------------------------------------------------

HANDLE WINAPI GetProcessHeap() { return Heaps().processHeap; }

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T dwMaximumSize) {
  auto heap = std::make_shared<Heap>();
  heap->maximum = dwMaximumSize;
  HANDLE h = reinterpret_cast<HANDLE>(heap.get());
  auto& registry = Heaps();
  std::lock_guard guard(registry.lock);
  registry.heaps.emplace(h, std::move(heap));
  return h;
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  std::shared_ptr<Heap> heap;
  {
    auto& registry = Heaps();
    std::lock_guard guard(registry.lock);
    auto it = registry.heaps.find(hHeap);
    if (it == registry.heaps.end() || it->second->process) {
      SetLastError(it == registry.heaps.end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    heap = std::move(it->second);
    registry.heaps.erase(it);
  }
  return TRUE;  // the heap's blocks go with it
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  auto heap = FindHeap(hHeap);
  if (!heap) return nullptr;
  std::lock_guard guard(heap->lock);
  if (heap->maximum && dwBytes > heap->maximum - std::min(heap->used, heap->maximum)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = AllocateBlock(dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->blocks.emplace(p, dwBytes);
  heap->used += dwBytes;
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  auto heap = FindHeap(hHeap);
  if (!heap) return nullptr;
  std::lock_guard guard(heap->lock);
  auto it = heap->blocks.find(lpMem);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T oldSize = it->second;
  if (heap->maximum && dwBytes > oldSize && dwBytes - oldSize > heap->maximum - std::min(heap->used, heap->maximum)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* q = ResizeBlock(lpMem, oldSize, dwBytes, !(dwFlags & HEAP_REALLOC_IN_PLACE_ONLY), dwFlags & HEAP_ZERO_MEMORY);
  if (!q) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->blocks.erase(it);
  heap->blocks.emplace(q, dwBytes);
  heap->used = heap->used - oldSize + dwBytes;
  return q;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  auto heap = FindHeap(hHeap);
  if (!heap) return FALSE;
  if (!lpMem) return TRUE;
  std::lock_guard guard(heap->lock);
  auto it = heap->blocks.find(lpMem);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  heap->used -= it->second;
  heap->blocks.erase(it);
  std::free(lpMem);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  auto heap = FindHeap(hHeap);
  if (!heap) return static_cast<SIZE_T>(-1);
  std::lock_guard guard(heap->lock);
  auto it = heap->blocks.find(const_cast<void*>(lpMem));
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  auto heap = FindHeap(hHeap);
  if (!heap) return FALSE;
  if (!lpMem) return TRUE;
  std::lock_guard guard(heap->lock);
  return heap->blocks.count(const_cast<void*>(lpMem)) ? TRUE : FALSE;
}

// ---- Global/Local memory ------------------------------------------------------------

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  bool moveable = uFlags & GMEM_MOVEABLE;
  void* data = AllocateBlock(dwBytes, uFlags & GMEM_ZEROINIT);
  void* handle = moveable ? std::malloc(1) : data;  // a moveable handle is an address of its own
  if (!data || !handle) {
    std::free(data);
    if (moveable) std::free(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  table.byHandle.emplace(handle, GlobalBlock{data, dwBytes, moveable, 0});
  if (moveable) table.moveableByData.emplace(data, handle);
  return handle;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  GlobalBlock* block = FindGlobal(table, hMem);
  if (!block) return nullptr;
  if (uFlags & GMEM_MODIFY) return hMem;  // attributes only; there are none to change here
  // A fixed block moves only when the caller allows it; a moveable one
  // whenever it is not locked.
  bool mayMove = (uFlags & GMEM_MOVEABLE) || (block->moveable && block->locks == 0);
  void* data = ResizeBlock(block->data, block->size, dwBytes, mayMove, uFlags & GMEM_ZEROINIT);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (block->moveable) {
    table.moveableByData.erase(block->data);
    table.moveableByData.emplace(data, hMem);
    block->data = data;
    block->size = dwBytes;
    return hMem;
  }
  GlobalBlock moved{data, dwBytes, false, 0};
  table.byHandle.erase(hMem);
  table.byHandle.emplace(data, moved);
  return data;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  GlobalBlock* block = FindGlobal(table, hMem);
  if (!block) return hMem;
  std::free(block->data);
  if (block->moveable) {
    table.moveableByData.erase(block->data);
    std::free(hMem);
  }
  table.byHandle.erase(hMem);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  GlobalBlock* block = FindGlobal(table, hMem);
  return block ? block->size : 0;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  GlobalBlock* block = FindGlobal(table, hMem);
  if (!block) return nullptr;
  if (block->moveable && block->locks < kMaxLocks) ++block->locks;
  return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  GlobalBlock* block = FindGlobal(table, hMem);
  if (!block) return FALSE;
  if (block->moveable && block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (block->moveable && block->locks < kMaxLocks) --block->locks;
  if (block->moveable && block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);  // fixed memory has no lock count
  return FALSE;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
  auto& table = Globals();
  std::lock_guard guard(table.lock);
  void* p = const_cast<void*>(pMem);
  if (auto it = table.moveableByData.find(p); it != table.moveableByData.end()) return it->second;
  if (auto it = table.byHandle.find(p); it != table.byHandle.end() && !it->second.moveable) return p;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return GlobalAlloc(uFlags & (LMEM_MOVEABLE | LMEM_ZEROINIT), uBytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return GlobalReAlloc(hMem, uBytes, uFlags & (LMEM_MOVEABLE | LMEM_ZEROINIT | LMEM_MODIFY));
}
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return GlobalFree(hMem); }
SIZE_T WINAPI LocalSize(HLOCAL hMem) { return GlobalSize(hMem); }
LPVOID WINAPI LocalLock(HLOCAL hMem) { return GlobalLock(hMem); }
BOOL WINAPI LocalUnlock(HLOCAL hMem) { return GlobalUnlock(hMem); }
HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return GlobalHandle(pMem); }

// ---- Virtual memory ---------------------------------------------------------------------

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  int prot = 0;
  bool commit = flAllocationType & MEM_COMMIT;
  bool reserve = flAllocationType & MEM_RESERVE;
  if (dwSize == 0 || (!commit && !reserve) || (flAllocationType & ~(MEM_COMMIT | MEM_RESERVE)) ||
      !ProtectionOf(flProtect, &prot)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uintptr_t page = PageSize();
  auto& table = Virtuals();
  std::lock_guard guard(table.lock);
  if (!lpAddress) {
    SIZE_T length = (dwSize + page - 1) / page * page;
    void* p = mmap(nullptr, length, commit ? prot : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    table.regions.emplace(reinterpret_cast<uintptr_t>(p), length);
    return p;
  }
  // An address: commit pages of an existing reservation.
  uintptr_t first = reinterpret_cast<uintptr_t>(lpAddress) / page * page;
  uintptr_t end = (reinterpret_cast<uintptr_t>(lpAddress) + dwSize + page - 1) / page * page;
  if (!commit || RegionOf(table, first, end - first) == table.regions.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (mprotect(reinterpret_cast<void*>(first), end - first, prot) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<void*>(first);
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  auto& table = Virtuals();
  std::lock_guard guard(table.lock);
  uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
  if (dwFreeType == MEM_RELEASE) {
    auto it = table.regions.find(address);
    if (it == table.regions.end() || dwSize != 0) {
      SetLastError(it == table.regions.end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(lpAddress, it->second);
    table.regions.erase(it);
    return TRUE;
  }
  if (dwFreeType == MEM_DECOMMIT) {
    const uintptr_t page = PageSize();
    uintptr_t first = address / page * page;
    auto it = RegionOf(table, first, 1);
    if (it == table.regions.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    uintptr_t end = dwSize == 0 ? it->first + it->second : (address + dwSize + page - 1) / page * page;
    if (end > it->first + it->second) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Decommitted pages read as zero when committed again.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"
