#pragma once
// The till's own failures: German texts that the application's default
// handler shows as they stand, and that end the command that raised them.

#include "core/errors.h"

class ApplicationError : public vesk::LibraryException {
public:
    using LibraryException::LibraryException;
};
