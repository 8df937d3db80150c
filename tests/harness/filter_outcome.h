// What a conversion of tobrin-filter wrote and how it ended, for the
// filter's tests and its fuzz target alike; needs no test framework.
#pragma once

#include "filter/filter.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace tobrin_test {

struct FilterOutcome {
    std::string out;
    FilterState state = FILTER_GOING;
    unsigned long long ullOffset = 0; // where it stopped, when it did
    std::string error;                // why, when it did

    bool operator==(const FilterOutcome&) const = default;
};

// A write procedure that appends the bytes to the std::string at pContext.
BOOL AppendOutput(void* pContext, const void* pBytes, std::size_t cb);

// Ends the conversion (FilterConverter::End) and records in *pOutcome how it
// ended; the output is already there.
void EndConversion(FilterConverter* pConverter, FilterOutcome* pOutcome);

// The bytes as two hex digits each, a space after each.
std::string HexBytes(const std::string& bytes);

// The outcome on one line: the state, the stop, the output's bytes.
std::string DescribeOutcome(const FilterOutcome& outcome);
// The same, for failure messages.
std::ostream& operator<<(std::ostream& os, const FilterOutcome& outcome);

} // namespace tobrin_test
