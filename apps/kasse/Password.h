#pragma once
// Password: the order-server password is kept only as a salted hash (Argon2id
// through libsodium, interactive limits), computed over the password's UTF-8
// bytes. A value stored by an older database in the clear is still accepted.

#include "core/strings.h"

// The hash text to store; raises LibraryException when the hash cannot be made.
vesk::STRING hashPassword(const vesk::STRING& password);

// Whether a stored value is a hash made by hashPassword (and not a clear password).
bool isPasswordHash(const vesk::STRING& stored);

// Whether the candidate is the password behind the stored value: checked
// against the hash, or compared with a clear value in constant time.
bool passwordMatches(const vesk::STRING& candidate, const vesk::STRING& stored);
