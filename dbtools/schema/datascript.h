#pragma once
// Data scripts: SQL statements that both engines accept, separated by ";",
// run on one alias in one transaction. Date-times relative to the moment the
// script runs are the parameters :DAYS_AGO_<n> and :HOURS_AGO_<n> (now minus
// n days or hours, local time), bound as values.

#include "core/stringarrays.h"
#include "core/strings.h"

#include <string>

namespace vesk::vcl {

struct DBconnector;

// The statements of a script's UTF-8 text: split at ";" outside quotes, "--"
// comments dropped, blank statements left out.
ArrayOfStrings splitDataScript(const std::string& sql);

// Runs the statements of the file on the alias; a failing statement rolls all
// back and raises the engine's error with the statement's number.
void runDataScript(const DBconnector& connector, const STRING& scriptFile);

} // namespace vesk::vcl
