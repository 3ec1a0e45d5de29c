#pragma once
// Files that the schema library leaves in the temporary folder: scripts and
// the live schema of a database that failed its check.

#include "core/strings.h"

namespace vesk::vcl {

// The file's path in the temporary folder.
STRING temporaryPath(const STRING& fileName);

// Replaces the file in the temporary folder with the bytes. The bytes go to a
// fresh file that is then renamed into place, so a link planted under the name
// is replaced, never followed. Raises OpenWriteError when the folder takes no
// file, WriteError when the bytes or the rename fail (another user's file under
// the name in a shared folder), each with its cause.
void writeTemporaryFile(const STRING& fileName, const STRING& bytes);

} // namespace vesk::vcl
