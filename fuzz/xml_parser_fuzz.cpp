// libFuzzer target: raw bytes as an XML document. The parser must return a
// document for every input, and the markup written from it must read again.
// A name that ISO-8859-1 cannot hold is refused by the writer, in either round.

#include "core/errors.h"
#include "xml/reader/parser.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    try {
        std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
        xml::Parser parser(input, "fuzz.xml");
        STRING markup = parser.readXmlDocument()->generateDocument();

        std::istringstream again(std::string(markup.c_str(), markup.strlen()));
        xml::Parser second(again, "again.xml");
        second.readXmlDocument()->generateDocument();
    } catch (const InvalidConversionError&) {
    }
    return 0;
}
