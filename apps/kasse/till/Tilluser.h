#pragma once
// TillUser: who works at the till, decided once as the main window is made.
// The administrator sees and changes every account and booking; anyone else
// only those of accounts that belong to no other operating-system user.

#include "core/strings.h"

struct TillUser {
    bool adminMode = false;
    vesk::STRING osUserName;

    // Whether an account of this user name belongs to someone else: never for
    // the administrator or an account without a user name.
    bool isForeign(const vesk::STRING& userName) const {
        return !adminMode && !userName.isEmpty() && userName.compareCI(osUserName) != 0;
    }
};
