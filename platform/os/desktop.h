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

// Told that the opener has given up on a file after openWithDesktop returned:
// the default opener's xdg-open ended without success. Called on a thread of
// its own, with the error that names the file.
using OpenerFailed = std::function<void(const NoDesktopOpener&)>;

// Hands the path to the opener (by default "xdg-open" path, not waited for).
// Raises NoDesktopOpener when the default opener has no desktop to hand it to;
// when xdg-open ends without success later, failed is called.
void openWithDesktop(const STRING& path, OpenerFailed failed = {});

// Replaces the opener, e.g. by a recorder in tests; an empty function brings
// back the default one.
void setDesktopOpener(std::function<void(const STRING&)> opener);

} // namespace vesk::os
