/*
 * Builds the messages of the error tree and throws the shared memory errors. Each cause goes into
 * the message once.
 */
#include "core/errors.h"

#include <cstring>
#include <string>

namespace vesk {

void throwIndexError() {
    throw IndexError();
}
void throwAllocError() {
    throw AllocError();
}

// "Open failed" with " x.txt " becomes "Open failed: x.txt".
void LibraryException::addErrorText(const STRING& text) {
    STRING detail(text);
    detail.stripBlanks();
    if (detail.isEmpty()) return;
    message += ": ";
    message += detail;
}

void LibraryException::addCerror(int errorNumber) {
    addErrorText(STRING("Caused by: ") + systemErrorText(errorNumber));
    namedCause = errorNumber;
}

void LibraryException::addSystemError(int code) {
    // Skips a code already added by addCerror; code 0 is always skipped, since namedCause starts
    // at 0.
    if (code == namedCause) return;
    addCerror(code);
}

STRING systemErrorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer, so its result is used and
    // not buffer.
    return STRING(strerror_r(errorNumber, buffer, sizeof buffer));
}

IllegalDate::IllegalDate(int day, int month, int year)
    : LibraryException(STRING("Illegal Date: ") + std::to_string(day).c_str() + "." +
                       std::to_string(month).c_str() + "." + std::to_string(year).c_str()) {}

IOerror::IOerror(const STRING& text, const STRING& fileName, int errorNumber) : LibraryException(text) {
    addErrorText(fileName);
    // An error number of 0 adds no cause.
    if (errorNumber != 0) addCerror(errorNumber);
}

} // namespace vesk
