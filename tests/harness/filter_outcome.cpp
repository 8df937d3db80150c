/*
 * Gathers what a conversion writes and how it ends in a FilterOutcome, and prints that with the
 * output as hex, so that bytes which are not text stay readable in a message.
 */
#include "filter_outcome.h"

#include <cstdio>

namespace tobrin_test {

BOOL AppendOutput(void* pContext, const void* pBytes, std::size_t cb) {
    static_cast<std::string*>(pContext)->append(static_cast<const char*>(pBytes), cb);
    return TRUE;
}

void EndConversion(FilterConverter* pConverter, FilterOutcome* pOutcome) {
    pOutcome->state = pConverter->End();
    // The offset and error text are taken only after a stop; in other states the fields keep the
    // values they had.
    if (pOutcome->state == FILTER_STOPPED) {
        pOutcome->ullOffset = pConverter->ErrorOffset();
        pOutcome->error = pConverter->ErrorText();
    }
}

std::string HexBytes(const std::string& bytes) {
    std::string s;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        s += buf;
    }
    return s;
}

std::string DescribeOutcome(const FilterOutcome& outcome) {
    return "state " + std::to_string(outcome.state) + " offset " +
           std::to_string(outcome.ullOffset) + " (" + outcome.error +
           ") out: " + HexBytes(outcome.out);
}

std::ostream& operator<<(std::ostream& os, const FilterOutcome& outcome) {
    return os << DescribeOutcome(outcome);
}

} // namespace tobrin_test
