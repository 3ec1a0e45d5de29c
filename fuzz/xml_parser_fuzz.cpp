// libFuzzer target: raw bytes as an XML document. The parser must return a
// document for every input, and the markup written from it must read again.

#include "xml/reader/parser.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    xml::Parser parser(input, "fuzz.xml");
    std::unique_ptr<xml::Document> document = parser.readXmlDocument();
    STRING markup = document->generateDocument();

    std::istringstream again(std::string(markup.c_str(), markup.strlen()));
    xml::Parser second(again, "again.xml");
    second.readXmlDocument()->generateDocument();
    return 0;
}
