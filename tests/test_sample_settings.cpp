// The sample settings file that is installed with the documentation.

#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(SampleSettingsFile, SpellsOutTheDefaultsAndChangesNothing) {
    ReplacementSet defaults;
    FillDefaultReplacementSet(&defaults);
    // Every field set to something else first, so that a key the sample
    // lacks or misspells shows.
    ReplacementSet read;
    std::strcpy(read.szQuote, "?");
    std::strcpy(read.szApostrophe, "?");
    std::strcpy(read.szNewline, "?");
    std::strcpy(read.szTab, "?");
    read.bDoubleSlash = 7;
    int silent = 7;
    FILE* f = std::fopen(TOBRIN_SAMPLE_INI, "r");
    ASSERT_NE(f, nullptr);
    ReadSettingsStream(f, read.szQuote, read.szApostrophe, read.szNewline, read.szTab,
                       &read.bDoubleSlash, &silent);
    std::fclose(f);
    EXPECT_STREQ(read.szQuote, defaults.szQuote);
    EXPECT_STREQ(read.szApostrophe, defaults.szApostrophe);
    EXPECT_STREQ(read.szNewline, defaults.szNewline);
    EXPECT_STREQ(read.szTab, defaults.szTab);
    EXPECT_EQ(read.bDoubleSlash, defaults.bDoubleSlash);
    EXPECT_EQ(silent, 0);
}

} // namespace
