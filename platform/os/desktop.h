#pragma once
// Opening a file or folder with the program the desktop associates with it.

#include "core/strings.h"

#include <functional>

namespace vesk::os {

// Hands the path to the opener (by default "xdg-open" path, not waited for).
void openWithDesktop(const STRING& path);

// Replaces the opener, e.g. by a recorder in tests; an empty function brings
// back the default one.
void setDesktopOpener(std::function<void(const STRING&)> opener);

} // namespace vesk::os
