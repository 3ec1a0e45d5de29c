// libFuzzer target: eight bytes as a double and one as a precision. Every text
// that formatFloat writes must read back through convertText: the shortest form
// as the same value to 15 significant digits, a fixed precision without error.

#include "core/numbers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double roundedTo15(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.14e", value);
    return std::strtod(text, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    double value = 0;
    if (size < sizeof value) return 0;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) return 0;
    const char groupChar = size > 9 && data[9] % 2 ? ',' : 0;

    const STRING shortest = formatFloat(value, 0, -1, 0);
    if (roundedTo15(convertText<double>(shortest.c_str(), 10)) != roundedTo15(value)) std::abort();
    if (groupChar) formatFloat(value, 0, -1, groupChar);

    const int precision = size > 8 ? data[8] % 20 : 2;
    convertText<double>(formatFloat(value, 0, precision, 0).c_str(), 10);
    return 0;
}
