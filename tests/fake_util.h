// Helpers for the tests that run on the in-memory test desktop.
#pragma once

#include "testing/fake.h"

#include <optional>
#include <string>
#include <vector>

namespace tobrin_test {

// A box a test expects: its text and icon. Its caption is the program title.
struct ExpectedBox {
    std::u16string text;
    UINT type = MB_ICONINFORMATION;
    // Whether the clipboard was still open while it showed; unchecked when
    // not given.
    std::optional<bool> bClipboardOpen = std::nullopt;
};

// Checks that the boxes shown are exactly these, in this order, and says
// what was shown when they are not.
void ExpectBoxes(const tobrin::FakeDesktop& fake, const std::vector<ExpectedBox>& expected);

} // namespace tobrin_test
