#pragma once
// Opening a file or folder with the program the desktop associates with it.

#include "core/errors.h"
#include "core/strings.h"

#include <functional>

namespace vesk::os {

// Raised where no desktop is there to open a file with (no display, or no
// xdg-open): the text names the file, so the user can still find it.
class NoDesktopOpener : public LibraryException {
public:
    explicit NoDesktopOpener(const STRING& path)
        : LibraryException("No program to open the file with; it is saved as " + path), path(path) {}
    STRING path;
};

// Hands the path to the opener (by default "xdg-open" path, not waited for).
// Raises NoDesktopOpener when the default opener has no desktop to hand it to.
void openWithDesktop(const STRING& path);

// Replaces the opener, e.g. by a recorder in tests; an empty function brings
// back the default one.
void setDesktopOpener(std::function<void(const STRING&)> opener);

} // namespace vesk::os
