#pragma once
// The library's error tree. Each error carries one English message, composed
// once when it is built: a base text, then ": "-separated details and causes.

#include "core/strings.h"

#include <cerrno>
#include <cfenv>
#include <exception>

namespace vesk {

class LibraryException : public std::exception {
public:
    explicit LibraryException(const STRING& text) : message(text) {}
    const char* what() const noexcept override { return message.c_str(); }

    // Appends ": " and the trimmed text; a text that trims to nothing is skipped.
    void addErrorText(const STRING& text);
    // "Caused by: " and the run-time library's text for an error number.
    void addCerror(int errorNumber);
    // "Caused by: " and the system's text for a system error code. On this
    // platform system codes are errno values, so a cause already named is not repeated.
    void addSystemError(int code);

private:
    STRING message;
    int namedCause = 0;
};

// Declares an error class that only differs by its type and first text.
#define VESK_ERROR_CLASS(Name, Base, Text)                                                                   \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        Name() : Base(Text) {}                                                                               \
    }

#define VESK_BASE_CLASS(Name, Base)                                                                          \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    }

VESK_BASE_CLASS(MemoryError, LibraryException);
VESK_ERROR_CLASS(IndexError, MemoryError, "Array Index Range Error");
VESK_ERROR_CLASS(AllocError, MemoryError, "Memory Allocation Failed");
VESK_ERROR_CLASS(StackEmptyError, MemoryError, "Stack Empty Error");
VESK_ERROR_CLASS(QueueEmptyError, MemoryError, "Queue Empty Error");
VESK_ERROR_CLASS(TimeoutException, LibraryException, "Timeout");
VESK_ERROR_CLASS(InvalidConversionError, LibraryException, "Invalid Conversion");

VESK_BASE_CLASS(MathError, LibraryException);
VESK_ERROR_CLASS(InvalidResultError, MathError, "Invalid Result");

// Number-format errors take the offending text (or "(null)", "(empty)") as detail.
class BadNumericFormatError : public MathError {
public:
    explicit BadNumericFormatError(const STRING& detail)
        : BadNumericFormatError("Bad Numeric Format", detail) {}

protected:
    BadNumericFormatError(const char* text, const STRING& detail) : MathError(text) { addErrorText(detail); }
};

#define VESK_NUMBER_ERROR_CLASS(Name, Text)                                                                  \
    class Name : public BadNumericFormatError {                                                              \
    public:                                                                                                  \
        explicit Name(const STRING& detail) : BadNumericFormatError(Text, detail) {}                         \
    }

VESK_NUMBER_ERROR_CLASS(IntegerOverflowError, "Integer Overflow");
VESK_NUMBER_ERROR_CLASS(IntegerUnderflowError, "Integer Underflow");
VESK_NUMBER_ERROR_CLASS(FloatOverflowError, "Float Overflow");
VESK_NUMBER_ERROR_CLASS(FloatUnderflowError, "Float Underflow");
VESK_NUMBER_ERROR_CLASS(ExponentOverflowError, "Exponent Overflow");
VESK_NUMBER_ERROR_CLASS(ExponentUnderflowError, "Exponent Underflow");

// The details the conversions add for a missing or empty text.
inline constexpr const char* nullTextDetail = "(null)";
inline constexpr const char* emptyTextDetail = "(empty)";

class IllegalDate : public LibraryException {
public:
    IllegalDate(int day, int month, int year);
};

// File errors: the text, the file name, and the cause saved at the failing call.
class IOerror : public LibraryException {
public:
    IOerror(const STRING& text, const STRING& fileName, int errorNumber = errno);
};

#define VESK_IO_ERROR_CLASS(Name, Text)                                                                      \
    class Name : public IOerror {                                                                            \
    public:                                                                                                  \
        explicit Name(const STRING& fileName, int errorNumber = errno)                                       \
            : IOerror(Text, fileName, errorNumber) {}                                                        \
    }

VESK_IO_ERROR_CLASS(OpenReadError, "File Open For Read Failed");
VESK_IO_ERROR_CLASS(OpenWriteError, "File Open For Write Failed");
VESK_IO_ERROR_CLASS(WriteError, "File Write Failed");
VESK_IO_ERROR_CLASS(DateError, "File Date Read/Write Failed");
VESK_IO_ERROR_CLASS(StatReadError, "File Info For Read Failed");
VESK_IO_ERROR_CLASS(StatWriteError, "File Info For Write Failed");
VESK_IO_ERROR_CLASS(MakeDirectoryError, "Directory Creation Failed");

VESK_BASE_CLASS(NETerror, LibraryException);
namespace net {
VESK_ERROR_CLASS(ResolverError, NETerror, "Cannot resolve host");
}

#undef VESK_ERROR_CLASS
#undef VESK_BASE_CLASS
#undef VESK_NUMBER_ERROR_CLASS
#undef VESK_IO_ERROR_CLASS

// The run-time library's text for an error number ("Unknown error 12345" for unknown ones).
STRING systemErrorText(int errorNumber);

// Calls a floating-point math function and raises InvalidResultError when it
// reports a domain, pole, overflow or underflow error instead of returning a substitute.
template <typename F, typename... Args> double checkedMath(F function, Args... args) {
    int savedErrno = errno;
    errno = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    double result = function(args...);
    bool failed = errno == EDOM || errno == ERANGE ||
                  std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    errno = savedErrno;
    if (failed) throw InvalidResultError();
    return result;
}

} // namespace vesk
