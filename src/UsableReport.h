// A start-up measurement hook for benchmarks: with SENTROVA_EXIT_WHEN_USABLE set in the
// environment, the program prints how long after its start the main window became usable and
// closes it. Without the variable nothing changes.
#pragma once

class wxFrame;

// Watches the shown frame when the variable is set; otherwise does nothing.
void ReportWhenUsable(wxFrame* pFrame);

// Seconds since the process was started (by the system's process start time).
double SecondsSinceProcessStart();
