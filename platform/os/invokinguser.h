#pragma once
// The user on whose behalf a program runs as root (through sudo or pkexec),
// and starting programs as that user, so that what an administrator's run
// opens at its end belongs to them and not to root.

#include "core/strings.h"

#include <sys/types.h>

#include <optional>
#include <vector>

namespace vesk::os {

struct InvokingUser {
    uid_t uid;
    gid_t gid;
    STRING name;
    STRING home;
};

// The user that SUDO_UID or PKEXEC_UID names while the program runs as root;
// nothing otherwise, or when the user database does not know that user.
std::optional<InvokingUser> invokingUser();

// As startProgram and runProgram (process.h), but the program runs as the
// user (their groups, HOME, USER and LOGNAME) when there is one.
void startProgramAsUser(const std::vector<STRING>& arguments, const std::optional<InvokingUser>& user);
int runProgramAsUser(const std::vector<STRING>& arguments, const std::optional<InvokingUser>& user);

} // namespace vesk::os
