// The replacement set's defaults and the reader of "tobrin.ini".

#include "settings/settings.h"

#include "platform/settings_file.h"

#include <climits>
#include <cstring>

int bSilent = 0;

// The byte with which Windows text mode ends a file.
constexpr int CTRL_Z = 0x1A;

// Copies the NUL-terminated pszSource, terminator included, to pszDest.
static void CopyText(char* pszDest, const char* pszSource) {
    while ((*pszDest++ = *pszSource++) != '\0') {
    }
}

// Writes cch spaces and the terminator to pszDest.
static void FillSpaces(char* pszDest, int cch) {
    for (int i = 0; i < cch; ++i)
        pszDest[i] = ' ';
    pszDest[cch] = '\0';
}

// Non-zero for the white space the decimal conversion skips: space, \t, \n,
// \v, \f and \r.
static int IsDecimalSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Converts the decimal number at the start of psz: leading white space is
// skipped, an optional sign follows, then digits up to the first non-digit.
// No digits give 0; a number beyond the range of int gives INT_MAX or INT_MIN.
static int ParseDecimal(const char* psz) {
    while (IsDecimalSpace(*psz))
        ++psz;
    int bNegative = 0;
    if (*psz == '+' || *psz == '-') {
        bNegative = *psz == '-';
        ++psz;
    }
    // The magnitude is held unsigned and stops growing at the first value
    // beyond the range, so that the loop never overflows however many digits
    // follow.
    const unsigned long long ullLimit =
        bNegative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    unsigned long long ullMagnitude = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        ullMagnitude = ullMagnitude * 10 + static_cast<unsigned>(*psz - '0');
        if (ullMagnitude > ullLimit)
            ullMagnitude = ullLimit;
    }
    if (!bNegative)
        return static_cast<int>(ullMagnitude);
    if (ullMagnitude == ullLimit)
        return INT_MIN;
    return -static_cast<int>(ullMagnitude);
}

// Non-zero when the two texts are equal but for the case of ASCII letters.
// Other bytes must match exactly, whatever the locale says.
static int EqualIgnoringAsciiCase(const char* psz1, const char* psz2) {
    for (;; ++psz1, ++psz2) {
        char ch1 = *psz1;
        char ch2 = *psz2;
        if (ch1 >= 'A' && ch1 <= 'Z')
            ch1 = static_cast<char>(ch1 - 'A' + 'a');
        if (ch2 >= 'A' && ch2 <= 'Z')
            ch2 = static_cast<char>(ch2 - 'A' + 'a');
        if (ch1 != ch2)
            return 0;
        if (ch1 == '\0')
            return 1;
    }
}

void FillDefaultReplacementSet(ReplacementSet* pSet) {
    CopyText(pSet->szQuote, "&quot;");
    CopyText(pSet->szApostrophe, "&#39;");
    CopyText(pSet->szNewline, "\r\n");
    FillSpaces(pSet->szTab, 4);
    CopyText(pSet->szDoubleHyphen, "-&#45;");
    pSet->bDoubleSlash = 0;
}

int SplitSettingLine(const char* pszLine, char* pszName) {
    // A value has at most SETTING_LINE_SCAN - 1 characters, as an equals sign
    // comes before it.
    char szValue[SETTING_LINE_SCAN + 1];
    int cchName = 0;
    int cchValue = 0;
    int bInValue = 0;
    for (int i = 0; i < SETTING_LINE_SCAN && pszLine[i] != '\0'; ++i) {
        const char ch = pszLine[i];
        if (ch == '=')
            bInValue = 1;
        else if (bInValue)
            szValue[cchValue++] = ch;
        else if (ch != ' ' && ch != '\t')
            pszName[cchName++] = ch;
    }
    pszName[cchName] = '\0';
    szValue[cchValue] = '\0';
    return ParseDecimal(szValue);
}

void ApplySettingLine(const char* pszLine, char* pszQuote, char* pszApostrophe, char* pszNewline,
                      char* pszTab, int* pbDoubleSlash, int* pbSilent) {
    if (pszLine[0] == '#' || pszLine[0] == '\r' || pszLine[0] == '\n')
        return;
    char szName[SETTING_NAME_CB];
    std::memset(szName, 0, sizeof(szName));
    const int nValue = SplitSettingLine(pszLine, szName);

    if (std::strcmp(szName, "quot") == 0) {
        CopyText(pszQuote, nValue == 0 ? "\"" : "&quot;");
    } else if (std::strcmp(szName, "apos") == 0) {
        if (nValue == 0)
            CopyText(pszApostrophe, "'");
        else if (nValue == 1)
            CopyText(pszApostrophe, "&apos;");
        else
            CopyText(pszApostrophe, "&#39;");
    } else if (std::strcmp(szName, "nl2br") == 0) {
        if (nValue == 0)
            CopyText(pszNewline, "\r\n");
        else if (nValue == 1)
            CopyText(pszNewline, "<br>\r\n");
        else if (nValue == 2)
            CopyText(pszNewline, "<BR>\r\n");
        else
            CopyText(pszNewline, "<br />\r\n");
    } else if (std::strcmp(szName, "tab") == 0) {
        if (nValue >= 1 && nValue <= REPLACEMENT_CCH - 1)
            FillSpaces(pszTab, nValue);
        else
            CopyText(pszTab, "\t");
    } else if (EqualIgnoringAsciiCase(szName, "dslash")) {
        *pbDoubleSlash = nValue != 0;
    } else if (EqualIgnoringAsciiCase(szName, "silent")) {
        *pbSilent = nValue != 0;
    }
}

char* ReadTextModeLine(char* pszBuf, int cb, FILE* pFile) {
    // A stream that has failed once delivers nothing more.
    if (cb < 2 || std::ferror(pFile))
        return nullptr;
    int cch = 0;
    while (cch < cb - 1) {
        int ch = std::getc(pFile);
        if (ch == EOF) {
            if (std::ferror(pFile))
                return nullptr;
            break;
        }
        if (ch == CTRL_Z) {
            // Put it back, so that the next call meets the end at once too.
            std::ungetc(ch, pFile);
            break;
        }
        if (ch == '\r') {
            // Text mode turns CR LF into LF even when the pair straddles the
            // end of this piece; any other byte after a CR stays for later.
            const int chNext = std::getc(pFile);
            if (chNext == '\n')
                ch = '\n';
            else if (chNext != EOF)
                std::ungetc(chNext, pFile);
            else if (std::ferror(pFile))
                return nullptr;
        }
        pszBuf[cch++] = static_cast<char>(ch);
        if (ch == '\n')
            break;
    }
    if (cch == 0)
        return nullptr;
    pszBuf[cch] = '\0';
    return pszBuf;
}

void ReadSettingsStream(FILE* pFile, char* pszQuote, char* pszApostrophe, char* pszNewline,
                        char* pszTab, int* pbDoubleSlash, int* pbSilent) {
    char szLine[SETTINGS_LINE_CB];
    for (int cLines = 0; cLines < SETTINGS_MAX_LINES; ++cLines) {
        if (!ReadTextModeLine(szLine, SETTINGS_LINE_CB, pFile))
            return;
        ApplySettingLine(szLine, pszQuote, pszApostrophe, pszNewline, pszTab, pbDoubleSlash,
                         pbSilent);
    }
}

void ReadSettingsFile(char* pszQuote, char* pszApostrophe, char* pszNewline, char* pszTab,
                      int* pbDoubleSlash, int* pbSilent) {
    // Binary mode on every build: ReadTextModeLine does what Windows text mode
    // would (CR LF to LF, Ctrl-Z as the end), so the file reads the same under
    // Windows and Linux, where "r" would keep the CRs and read past a Ctrl-Z.
    FILE* pFile = OpenRegularFileForReading("tobrin.ini");
    if (!pFile)
        return;
    ReadSettingsStream(pFile, pszQuote, pszApostrophe, pszNewline, pszTab, pbDoubleSlash, pbSilent);
    std::fclose(pFile);
}
