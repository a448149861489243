// One heap counter for the tests and benchmarks that check a warm frame
// takes nothing from the heap: malloc and its family are replaced in the
// binary that links this (operator new of libstdc++ calls malloc), and
// counted while asked, apart for the asking thread and for the others (SDL's
// audio thread). AddressSanitizer owns malloc in its builds: there nothing is
// replaced and HeapCounterAvailable says so.
#pragma once

bool HeapCounterAvailable();

struct HeapCount {
  long thisThread = 0;
  long otherThreads = 0;
};

// Starts counting, the calling thread apart.
void StartHeapCount();
HeapCount StopHeapCount();
// A stretch left out of the count (set-up inside a timed run).
void PauseHeapCount();
void ResumeHeapCount();

template <typename Body>
HeapCount HeapAllocationsDuring(Body body) {
  StartHeapCount();
  body();
  return StopHeapCount();
}

// The call stacks of the first few allocations of the counting thread
// since StartHeapCount, on stderr, for addr2line.
void PrintFirstHeapAllocations(const char* where);
