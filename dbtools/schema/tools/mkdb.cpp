// Creates a till database from the schema file and fills it.
//   mkdb <schema file> <folder>
//       The build step: the folder gets the embedded driver's database of alias
//       RIVOD with every table of the file and the version row.
//   mkdb --alias <alias> [--schema <schema file>] [--data <script>]...
//       On an alias of the configuration (VESK_DB_CONFIG), either driver:
//       creates the tables of the schema file, then runs each data script.
// A created database is checked against the file; "No errors" is printed when
// it matches.

#include "core/errors.h"
#include "core/files.h"
#include "dbtools/schema/datascript.h"
#include "dbtools/schema/schema.h"
#include "platform/db/aliases.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

using namespace vesk;

int createSchema(const vcl::DBconnector& connector, const STRING& schemaFile) {
    vcl::DatabaseSchema expected;
    expected.readSchemaFile(schemaFile);
    {
        vcl::DatabaseSchema schema;
        schema.readSchemaFile(schemaFile);
        schema.createDatabase(connector, vcl::getDriverKind(db::aliases::driverName(connector.alias)));
    }
    vcl::DatabaseSchema actual;
    STRING result = vcl::checkDatabase(actual, expected, connector);
    if (result != "No errors") {
        std::cerr << "mkdb: the new database differs from " << schemaFile << ":\n" << result;
        return 1;
    }
    std::cout << result << "\n";
    return 0;
}

int buildStep(const STRING& schemaFile, const STRING& folder) {
    // Only the alias made here counts, whatever configuration the caller or the machine has.
    setenv("VESK_DB_CONFIG", "/dev/null", 1);
    db::ParamList params;
    params.setValue("PATH", folder);
    db::aliases::add("RIVOD", "STANDARD", params, false);
    return createSchema(vcl::DBconnector{"RIVOD", "", ""}, schemaFile);
}

int usage() {
    std::cerr << "usage: mkdb <schema file> <folder>\n"
                 "       mkdb --alias <alias> [--schema <schema file>] [--data <script>]...\n";
    return 2;
}

int onAlias(int argc, char** argv) {
    vcl::DBconnector connector{fromSystemName(argv[2]), "", ""};
    STRING schemaFile;
    std::vector<STRING> scripts;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        if (std::strcmp(argv[i], "--schema") == 0)
            schemaFile = fromSystemName(argv[i + 1]);
        else if (std::strcmp(argv[i], "--data") == 0)
            scripts.push_back(fromSystemName(argv[i + 1]));
        else
            return usage();
    }
    if (!db::aliases::exists(connector.alias)) {
        std::cerr << "mkdb: no alias " << connector.alias << " in " << db::aliases::configFile() << "\n";
        return 1;
    }
    if (!schemaFile.isEmpty() && createSchema(connector, schemaFile) != 0) return 1;
    for (const STRING& script : scripts)
        vcl::runDataScript(connector, script);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3 && std::strcmp(argv[1], "--alias") == 0) return onAlias(argc, argv);
        if (argc == 3 && argv[1][0] != '-')
            return buildStep(fromSystemName(argv[1]), fromSystemName(argv[2]));
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "mkdb: " << e.what() << "\n";
        return 1;
    }
}
