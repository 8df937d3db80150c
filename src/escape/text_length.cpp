// The length of a UTF-16 text: the text scan's, a vector at a time.
#include "escape/escape_internal.h"
#include "text/scan.h"

int TextLengthFastW(LPCWSTR psz) {
    return static_cast<int>(tobrin::WideTextLength(psz));
}
