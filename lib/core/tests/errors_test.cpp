/*
 * Checks the exception classes: each one's what() text and its place in the class tree. It also
 * checks how detail text and system causes are appended after ": ", and that copies own their
 * text. Finally it checks checkedMath, which turns math-library failures into InvalidResultError.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace vesk;

TEST(ErrorTexts, EachClassCarriesItsText) {
    struct Case {
        std::function<void()> raise;
        const char* text;
    };
    // Blank detail such as "" or "   " adds nothing, and an error number of 0 adds no "Caused by"
    // part, so those texts are the bare class text.
    const Case cases[] = {
        {[] { throw IndexError(); }, "Array Index Range Error"},
        {[] { throw AllocError(); }, "Memory Allocation Failed"},
        {[] { throw StackEmptyError(); }, "Stack Empty Error"},
        {[] { throw QueueEmptyError(); }, "Queue Empty Error"},
        {[] { throw TimeoutException(); }, "Timeout"},
        {[] { throw InvalidConversionError(); }, "Invalid Conversion"},
        {[] { throw InvalidResultError(); }, "Invalid Result"},
        {[] { throw net::ResolverError(); }, "Cannot resolve host"},
        {[] { throw BadNumericFormatError("12"); }, "Bad Numeric Format: 12"},
        {[] { throw BadNumericFormatError(emptyTextDetail); }, "Bad Numeric Format: (empty)"},
        {[] { throw IntegerOverflowError("2147483648"); }, "Integer Overflow: 2147483648"},
        {[] { throw ExponentUnderflowError("1e-9999"); }, "Exponent Underflow: 1e-9999"},
        {[] { throw IllegalDate(31, 2, 2021); }, "Illegal Date: 31.2.2021"},
        {[] { throw OpenReadError("", 0); }, "File Open For Read Failed"},
        {[] { throw OpenWriteError("   ", 0); }, "File Open For Write Failed"},
        {[] { throw MakeDirectoryError("/x/y", 0); }, "Directory Creation Failed: /x/y"},
        {[] { throw StatWriteError("a.txt", ENOENT); },
         "File Info For Write Failed: a.txt: Caused by: No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised for " << c.text;
        } catch (const LibraryException& e) {
            // Catching LibraryException also shows that every listed class derives from it.
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ErrorTree, ClassesSitUnderTheirBases) {
    EXPECT_THROW(throw IndexError(), MemoryError);
    EXPECT_THROW(throw QueueEmptyError(), MemoryError);
    EXPECT_THROW(throw FloatOverflowError("x"), BadNumericFormatError);
    EXPECT_THROW(throw BadNumericFormatError("x"), MathError);
    EXPECT_THROW(throw WriteError("f", 0), IOerror);
    EXPECT_THROW(throw net::ResolverError(), NETerror);
    EXPECT_THROW(throw IllegalDate(1, 13, 2000), std::exception);
}

TEST(ErrorDetails, TrimmedAndSkippedWhenBlank) {
    LibraryException e("Base");
    // addErrorText trims spaces, tabs and line ends, and skips the text if nothing is left.
    e.addErrorText("  \t\r\n");
    EXPECT_STREQ(e.what(), "Base");
    e.addErrorText(" detail \r\n");
    EXPECT_STREQ(e.what(), "Base: detail");
}

TEST(ErrorDetails, EmptyMessageGivesEmptyText) {
    LibraryException e("");
    ASSERT_NE(e.what(), nullptr);
    EXPECT_STREQ(e.what(), "");
}

TEST(ErrorDetails, IOerrorUsesTheSavedErrorNumber) {
    errno = EACCES;
    // An explicit error number wins over errno; the one-argument form reads errno when the object
    // is built.
    OpenReadError e("file.txt", ENOENT);
    EXPECT_STREQ(e.what(), "File Open For Read Failed: file.txt: Caused by: No such file or directory");

    errno = EACCES;
    OpenReadError fromErrno("file.txt");
    EXPECT_STREQ(fromErrno.what(), "File Open For Read Failed: file.txt: Caused by: Permission denied");
}

TEST(ErrorDetails, ASystemCauseIsNamedOnce) {
    OpenReadError e("dir", ENOENT);
    // Naming the cause already given adds nothing, while a different one is appended as another
    // "Caused by".
    e.addSystemError(ENOENT);
    EXPECT_STREQ(e.what(), "File Open For Read Failed: dir: Caused by: No such file or directory");
    e.addSystemError(EACCES);
    EXPECT_STREQ(
        e.what(),
        "File Open For Read Failed: dir: Caused by: No such file or directory: Caused by: Permission denied");
}

TEST(ErrorCopies, CopyKeepsItsText) {
    // The original is freed before the copy is read, so the copy must hold its own text.
    auto* first = new IOerror("Text", "name", 0);
    IOerror copy(*first);
    delete first;
    EXPECT_STREQ(copy.what(), "Text: name");
}

TEST(MathHook, ErrorsOfMathFunctionsRaise) {
    // The casts select the double overloads. sqrt(-1) is a domain error, log(0) a pole, and 10 to
    // the 400th overflows a double; each raises InvalidResultError.
    EXPECT_DOUBLE_EQ(checkedMath(static_cast<double (*)(double)>(std::sqrt), 4.0), 2.0);
    EXPECT_THROW(checkedMath(static_cast<double (*)(double)>(std::sqrt), -1.0), InvalidResultError);
    EXPECT_THROW(checkedMath(static_cast<double (*)(double)>(std::log), 0.0), InvalidResultError);
    EXPECT_THROW(checkedMath(static_cast<double (*)(double, double)>(std::pow), 10.0, 400.0),
                 InvalidResultError);
}
