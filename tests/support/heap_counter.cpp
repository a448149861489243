/*
 * Counts heap allocations by replacing malloc, calloc, realloc and the aligned allocators with
 * versions that note the call and forward to glibc's own entry points. free is not replaced, so
 * only allocations are counted. A call is counted only while counting is on. Calls on the thread
 * that started the count are counted apart from calls on any other thread, and the first few on
 * the starting thread keep a call stack for printing. Start resets the counts before switching on.
 * Pause and Resume switch counting off and on without resetting. Under AddressSanitizer nothing is
 * replaced, and availability reports false.
 */
#include "heap_counter.h"

#include <execinfo.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "asan.h"

namespace {

constexpr int kTraces = 4;
constexpr int kTraceDepth = 24;

// Shared between allocating threads: the on flag and the counts are atomics with relaxed order,
// since only totals are read.
struct Counter {
  std::atomic<bool> on{false};
  pthread_t thread{};
  std::atomic<long> thisThread{0};
  std::atomic<long> otherThreads{0};
  std::atomic<int> traced{0};
  void* traces[kTraces][kTraceDepth] = {};
  int depths[kTraces] = {};
};

Counter counter;
// backtrace() itself may allocate on its first use: no counting inside it.
thread_local bool tracing = false;

[[maybe_unused]] void Note() {
  if (!counter.on.load(std::memory_order_relaxed)) {
    return;
  }
  if (!pthread_equal(pthread_self(), counter.thread)) {
    counter.otherThreads.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (tracing) {
    return;
  }
  counter.thisThread.fetch_add(1, std::memory_order_relaxed);
  // traced keeps rising past kTraces as allocations continue, so readers must clamp it, as
  // PrintFirstHeapAllocations does.
  const int slot = counter.traced.fetch_add(1, std::memory_order_relaxed);
  if (slot < kTraces) {
    // Any allocation backtrace makes while recording returns early above, so it neither counts nor
    // recurses.
    tracing = true;
    counter.depths[slot] = backtrace(counter.traces[slot], kTraceDepth);
    tracing = false;
  }
}

}  // namespace

#ifndef MYUPO_ASAN
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
  Note();
  return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  Note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  Note();
  return __libc_memalign(alignment, size);
}
// A bad alignment returns EINVAL before Note, so rejected requests are not counted.
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  Note();
  void* block = __libc_memalign(alignment, size);
  if (!block) {
    return ENOMEM;
  }
  *out = block;
  return 0;
}
}
#endif

bool HeapCounterAvailable() {
#ifdef MYUPO_ASAN
  return false;
#else
  return true;
#endif
}

void StartHeapCount() {
  // The thread and counts are set before on becomes true, so the first counted call compares
  // against this thread.
  counter.thread = pthread_self();
  counter.thisThread = 0;
  counter.otherThreads = 0;
  counter.traced = 0;
  counter.on = true;
}

HeapCount StopHeapCount() {
  counter.on = false;
  return HeapCount{counter.thisThread.load(), counter.otherThreads.load()};
}

void PauseHeapCount() {
  counter.on = false;
}

void ResumeHeapCount() {
  counter.on = true;
}

void PrintFirstHeapAllocations(const char* where) {
  const int n = std::min(counter.traced.load(), kTraces);
  for (int i = 0; i < n; ++i) {
    std::fprintf(stderr, "--- %s: allocation %d, called from:\n", where, i + 1);
    std::fflush(stderr);
    backtrace_symbols_fd(counter.traces[i], counter.depths[i], STDERR_FILENO);
  }
}
