// The process's own allocation functions (malloc, free and their kin), which every block of
// the process passes through: the builder's, the ODBC driver's and libcurl's alike. Each new
// block goes past the huge-page advice (hugeheap.h) before its caller touches it, and while a
// limit is set the bytes held are counted against it. Builds under AddressSanitizer keep the
// sanitizer's own allocator instead, and VARKEL_OWN_ALLOCATOR is 0 there.
#ifndef VARKEL_ALLOCATOR_H
#define VARKEL_ALLOCATOR_H

#if defined(__SANITIZE_ADDRESS__)
#define VARKEL_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARKEL_OWN_ALLOCATOR 0
#endif
#endif
#ifndef VARKEL_OWN_ALLOCATOR
#define VARKEL_OWN_ALLOCATOR 1
#endif

#if VARKEL_OWN_ALLOCATOR
// From here on the process may hold at most bytes of heap (blocks held before are counted as
// they are freed, so the count may fall below 0). An allocation that would pass the limit
// calls overLimit instead, which must not return: no caller ever sees a null pointer it may
// not expect (some drivers crash on one). Nothing is counted until this is called.
void limitHeap(long long bytes, void (*overLimit)());
#endif

#endif
