#pragma once
// Program shortcuts as freedesktop desktop entries (".desktop" files), the
// form the desktop's menus and file managers read.

#include "core/strings.h"

#include <vector>

namespace vesk::os {

struct DesktopEntry {
    STRING name;
    // The program's full path and its arguments, each passed as one word.
    STRING program;
    std::vector<STRING> arguments;
    // The folder the program starts in; empty for none.
    STRING workingFolder;
    STRING icon;
    // The menu categories, as the entry's Categories value ("Office;Finance;").
    STRING categories;
};

// The Exec value that starts the program with exactly these words.
STRING desktopExecLine(const STRING& program, const std::vector<STRING>& arguments);

// Writes the entry (Type=Application, UTF-8) through a new file renamed into
// place, so a planted link at the name is replaced, not followed. False when
// it cannot be written.
bool writeDesktopEntry(const STRING& file, const DesktopEntry& entry);

} // namespace vesk::os
