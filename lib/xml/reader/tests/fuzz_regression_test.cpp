// The inputs that the fuzzer of the parser found, and the faults it guards
// against, read as an ordinary test: each must give a document whose markup
// reads again.

#include "core/errors.h"
#include "xml/reader/parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace vesk;

namespace {

std::unique_ptr<xml::Document> readBytes(const std::string& bytes) {
    std::istringstream input(bytes);
    xml::Parser parser(input, "regression.xml");
    return parser.readXmlDocument();
}

TEST(XmlParserFuzzRegressions, EveryInputReadsAndWritesAgain) {
    const std::filesystem::path folder = std::filesystem::path(VESK_TEST_DATA) / "fuzz-regressions";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        try {
            STRING markup = readBytes(bytes.str())->generateDocument();
            readBytes(std::string(markup.c_str(), markup.strlen()))->generateDocument();
        } catch (const InvalidConversionError&) {
            // a name that ISO-8859-1 cannot hold is refused
        }
        ++count;
    }
    EXPECT_GT(count, 0);
}

} // namespace
