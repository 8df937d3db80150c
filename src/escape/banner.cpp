// The version banner: program title, home page and build stamp.
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <cstdio>

// The build stamp, in UTC. A reproducible build passes it in; otherwise it is
// the moment this file is compiled, which the build does in UTC.
#if defined(TOBRIN_BUILD_DATE) && defined(TOBRIN_BUILD_TIME)
#define BANNER_DATE TOBRIN_BUILD_DATE
#define BANNER_TIME TOBRIN_BUILD_TIME
#else
#define BANNER_DATE __DATE__
#define BANNER_TIME __TIME__
#endif

// The home page goes in as an argument, so that a '%' in its address is
// never read as a conversion.
#define BANNER_PATTERN_A PROGRAM_TITLE_A "\r\n%s\r\nCompiled on %s (%s UTC)"
#define BANNER_PATTERN_W PROGRAM_TITLE_W WTEXT("\r\n%hs\r\nCompiled on %hs (%hs UTC)")

static_assert(sizeof(PROGRAM_TITLE_A) + sizeof(TOBRIN_HOME_PAGE) +
                      sizeof("\r\n\r\nCompiled on  ( UTC)") + sizeof(BANNER_DATE) +
                      sizeof(BANNER_TIME) <=
                  VERSION_BANNER_CCH,
              "the version banner does not fit its buffer");

int FormatVersionBannerA(LPSTR pszOut) {
    return std::snprintf(pszOut, VERSION_BANNER_CCH, BANNER_PATTERN_A, TOBRIN_HOME_PAGE,
                         BANNER_DATE, BANNER_TIME);
}

int FormatVersionBannerW(LPWSTR pszOut) {
    return wsprintfW(pszOut, BANNER_PATTERN_W, TOBRIN_HOME_PAGE, BANNER_DATE, BANNER_TIME);
}
