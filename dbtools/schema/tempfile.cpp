/*
 * Builds paths in the temporary folder and writes a file there through publishFile, with no other
 * logic of its own.
 */
#include "dbtools/schema/tempfile.h"

#include "core/files.h"
#include "core/safefile.h"

namespace vesk::vcl {

STRING temporaryPath(const STRING& fileName) {
    return tempDirectory() + "/" + fileName;
}

void writeTemporaryFile(const STRING& fileName, const STRING& bytes) {
    publishFile(temporaryPath(fileName), bytes);
}

} // namespace vesk::vcl
