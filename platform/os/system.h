#pragma once
// The running program and its user, as the system reports them.

#include "core/strings.h"

namespace vesk::os {

// Full path of the running program's file.
STRING programFile();
// The folder of programFile, without a trailing "/".
STRING programFolder();
// Login name of the effective user from the user database (never $USER);
// empty when the user database has no entry for it.
STRING userName();

} // namespace vesk::os
