#pragma once
// The till writes its files in the temporary folder only where no other user
// could put a link in their place; a folder it refuses is named with the reason.

#include "core/strings.h"

namespace till {

// Why the folder is not one that only the user may write: it is missing, it is
// no folder, or others may write in it. For a folder the till has refused.
vesk::STRING refusedFolderReason(const vesk::STRING& folder);

} // namespace till
