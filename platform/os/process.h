#pragma once
// Starting programs with an argument vector, never through a shell.
//
// arguments[0] names the program. A name without "/" is looked for in the
// running program's folder first, then along PATH, as the programs expect of
// their companions that lie beside them.

#include "core/strings.h"

#include <sys/types.h>

#include <functional>
#include <vector>

namespace vesk::os {

// Starts the program in a session of its own and returns without waiting.
// Raises LibraryException when it cannot be started.
void startProgram(const std::vector<STRING>& arguments);

// As startProgram; ended gets the program's exit status (as waitForEnd gives
// it) once the program has ended, on a thread of its own.
void startWatchedProgram(const std::vector<STRING>& arguments, std::function<void(int)> ended);

// Starts the program and waits for its end: its exit status, or 128 plus the
// signal that ended it. Raises LibraryException when it cannot be started.
int runProgram(const std::vector<STRING>& arguments);

// Waits for a started child; its exit status, 128 + the signal that ended it, or -1.
int waitForEnd(pid_t child);

} // namespace vesk::os
