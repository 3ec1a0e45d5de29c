// Build step: creates the distribution's empty database from the schema file.
//   mkdb <schema file> <folder>
// The folder gets the embedded driver's database of alias RIVOD with every
// table of the file and the version row; the result is checked against the file.

#include "core/errors.h"
#include "platform/db/aliases.h"
#include "vcl/schema.h"

#include <cstdlib>
#include <iostream>

namespace {

using namespace vesk;

int createDatabase(const STRING& schemaFile, const STRING& folder) {
    // Only the alias made here counts, whatever configuration the caller has.
    unsetenv("VESK_DB_CONFIG");
    db::ParamList params;
    params.setValue("PATH", folder);
    db::aliases::add("RIVOD", "STANDARD", params, false);

    vcl::DBconnector connector{"RIVOD", "", ""};
    vcl::DatabaseSchema expected;
    expected.readSchemaFile(schemaFile);
    {
        vcl::DatabaseSchema schema;
        schema.readSchemaFile(schemaFile);
        schema.createDatabase(connector, vcl::STANDARD_DRIVER);
    }
    vcl::DatabaseSchema actual;
    STRING result = vcl::checkDatabase(actual, expected, connector);
    if (result != "No errors") {
        std::cerr << "mkdb: the new database differs from " << schemaFile << ":\n" << result;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkdb <schema file> <folder>\n";
        return 2;
    }
    try {
        return createDatabase(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "mkdb: " << e.what() << "\n";
        return 1;
    }
}
