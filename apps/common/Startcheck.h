#pragma once
// The programs' start check: with CLUBTILL_START_CHECK set in the environment
// a program only starts. It shows its windows, ends as soon as its message
// loop runs, and writes each message box it would have shown to standard error
// instead; the exit code is 0 when it started without one, and it prints
// started to standard output then. Scripts check a start this way without a
// person to close the window.

#include "platform/ui/application.h"

#include <functional>

// run starts the program and returns its exit code; without the variable
// set its result is returned as it is.
int runOrCheckStart(vesk::ui::Application& application, const std::function<int()>& run, const char* started);
