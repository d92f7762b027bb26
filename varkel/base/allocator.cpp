// The process's own allocation functions (see allocator.h).
#include "varkel/base/allocator.h"

#if VARKEL_OWN_ALLOCATOR
#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "varkel/base/hugeheap.h"

extern "C" {
// The C library's own entry points: the wrappers below call these rather than malloc and its kin,
// which here name the wrappers themselves.
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

// Bytes the process may hold, 0 while nothing is counted, the bytes it holds, and what ends
// it at the limit.
static std::atomic<long long> heapLimit(0);
static std::atomic<long long> heapUsed(0);
static void (*overHeapLimit)() = nullptr;

void limitHeap(long long bytes, void (*overLimit)()) {
  overHeapLimit = overLimit;
  heapLimit.store(bytes);
}

static void countAllocation(size_t more) {
  // Counts usable bytes, which may exceed the size asked for. Example: limit 1000, 900 held, 200
  // asked: 200 > 100, so overHeapLimit runs.
  if ((long long)more > heapLimit.load() - heapUsed.load()) {
    overHeapLimit();
    _exit(100);  // in case overLimit returns: never hand on a block past the limit
  }
}

static void* counted(void* p) {
  // Counts malloc_usable_size, not the size asked for, so that free subtracts the same amount.
  if (p) heapUsed += (long long)malloc_usable_size(p);
  return p;
}

// Every block also goes past the huge-page advice (hugeheap.h) before its caller touches it.
static void* advised(void* p, size_t size) {
  adviseHugePages(p, size);
  return p;
}

extern "C" void* malloc(size_t size) {
  if (!heapLimit.load()) return advised(__libc_malloc(size), size);
  countAllocation(size);
  return advised(counted(__libc_malloc(size)), size);
}

extern "C" void free(void* p) {
  // Once a limit is set, a block allocated before it is also subtracted here, so heapUsed can fall
  // below 0.
  if (p && heapLimit.load()) heapUsed -= (long long)malloc_usable_size(p);
  __libc_free(p);
}

extern "C" void* calloc(size_t count, size_t size) {
  // When count times size would wrap past the largest size_t, libc's calloc fails on its own, and
  // nothing is counted or advised.
  if (size && count > (size_t)-1 / size) return __libc_calloc(count, size);  // it fails
  if (!heapLimit.load()) return advised(__libc_calloc(count, size), count * size);
  countAllocation(count * size);
  return advised(counted(__libc_calloc(count, size)), count * size);
}

extern "C" void* realloc(void* p, size_t size) {
  if (!heapLimit.load()) return advised(__libc_realloc(p, size), size);
  size_t old = p ? malloc_usable_size(p) : 0;
  // Only growth is checked against the limit: 100 held, 300 asked means 200 checked.
  if (size > old) countAllocation(size - old);
  void* q = __libc_realloc(p, size);
  // A failed realloc leaves the old block held and still counted. With size 0 the old bytes leave
  // the count.
  if (q || size == 0) heapUsed -= (long long)old;
  return advised(q ? counted(q) : q, size);
}

extern "C" void* memalign(size_t alignment, size_t size) {
  if (!heapLimit.load()) return advised(__libc_memalign(alignment, size), size);
  countAllocation(size);
  return advised(counted(__libc_memalign(alignment, size)), size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  // The alignment must be a power of two and a multiple of the pointer size, so 24 is refused.
  if (alignment % sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

extern "C" void* valloc(size_t size) { return memalign((size_t)sysconf(_SC_PAGESIZE), size); }

extern "C" void* pvalloc(size_t size) {
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  // Rounds size up to whole pages: 5000 with 4096-byte pages becomes 8192.
  return memalign(page, (size + page - 1) / page * page);
}
#endif
