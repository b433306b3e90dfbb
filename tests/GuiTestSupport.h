// Helpers for the GUI tests, which run inside a real wxApp and event loop under Xvfb.
#pragma once

#include "TestSupport.h"

class wxWindow;

// A hidden frame that tests use as the parent of the controls they create.
wxWindow* TestParent();
// Lets the event loop handle everything pending (paint, size, idle, posted calls).
void PumpEvents();
