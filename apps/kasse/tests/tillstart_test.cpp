/*
 * Checks the one-till-per-database rule on the standard driver, using the window fixture's program
 * file.
 */
#include "apps/kasse/tests/onetill.h"
#include "apps/kasse/tests/tillwindow.h"

TEST_F(TillWindowTest, OneTillRunsOnADatabase) {
    expectOneTillPerDatabase(messages, programFile());
}
