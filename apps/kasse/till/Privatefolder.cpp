/*
 * Gives the reason a folder was refused. Missing or not a folder is found with stat, and any other
 * case is reported as writable by others.
 */
#include "apps/kasse/till/Privatefolder.h"

#include "core/charset.h"
#include "core/files.h"

#include <sys/stat.h>

using namespace vesk;

namespace till {

STRING refusedFolderReason(const STRING& folder) {
    struct stat status {};
    if (stat(systemName(folder).c_str(), &status) != 0) return "Ordner " + folder + " nicht gefunden";
    if (!S_ISDIR(status.st_mode)) return folder + " ist kein Ordner";
    return "andere Benutzer können in "_ansi + folder + " schreiben";
}

} // namespace till
