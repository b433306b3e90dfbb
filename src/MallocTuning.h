// The memory allocator's set-up for the program: large blocks on huge pages from the start.
#pragma once

// When the C library's allocator has not been told about huge pages yet, starts the program
// again in place with GLIBC_TUNABLES asking for them; returns only when it does not restart
// (already set, set otherwise by the user, or the restart failed).
//
// A new process has to fault in every page of its heap once. Loading a big log allocates a few
// hundred megabytes of tables in steps (tree, list, interned texts), and on 4 KiB pages the
// first load in a process took twice as long as a second one, which reuses the pages. Huge pages
// cut those faults by a factor of 512. The allocator reads the setting only at process start.
void RestartWithHugePageMalloc(int Argc, char** Argv);
