// What the machine and the process's control group allow: memory, threads, and the sizes derived
// from them that keep a load within bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Physical memory in bytes (4 GiB when the system cannot tell).
uint64_t PhysicalMemoryBytes();
// The memory limit of the process's control group (cgroup v2 memory.max or v1
// memory.limit_in_bytes, of the process's own group or an ancestor), or UINT64_MAX when there
// is none.
uint64_t ControlGroupMemoryLimit();
// The process's address-space limit (ulimit -v, prlimit --as), or UINT64_MAX when there is none.
uint64_t AddressSpaceLimit();
// The lowest of the three: the memory this process can really have.
uint64_t UsableMemoryBytes();
// How many bytes of records and texts a load may hold: 70% of the usable memory.
uint64_t DefaultMemoryBudget();
// Lines longer than this are skipped: a quarter of the usable memory.
size_t DefaultMaxLineLength();
// The largest decoding window a compressed log may ask for (zstd lets the writer choose up to
// 2 GiB or more): an eighth of the usable memory, as a power of two from 128 MiB to 2 GiB.
uint64_t DefaultMaxDecodeWindow();
// A reservation of Count elements cut to at most a quarter of the usable memory: sizes read from
// a file's length may be absurd (a sparse file of many gigabytes holds few lines), and an
// estimate must never be what makes the program run out of memory.
size_t CapReservation(uint64_t Count, size_t ElementSize);
// Processor cores this process may run on, at least 1.
unsigned ProcessorCount();

// For tests: the limit read from a cgroup tree rooted at Root ("/sys/fs/cgroup" normally), with
// the process's membership text as /proc/self/cgroup gives it.
uint64_t ReadControlGroupMemoryLimit(const std::string& Root, const std::string& Membership);
