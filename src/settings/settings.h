// The replacement texts and switches of one conversion, and the settings
// file "tobrin.ini" that changes them.
#pragma once

#include <cstdio>

// Room for a replacement text: 16 characters and the terminator.
inline constexpr int REPLACEMENT_CCH = 17;
// Room for a setting's name: at most 30 characters, the terminator, and one
// byte to spare; the caller clears it before each SplitSettingLine.
inline constexpr int SETTING_NAME_CB = 32;
// A setting line is looked at up to this many characters.
inline constexpr int SETTING_LINE_SCAN = 30;
// Lines are read into a buffer of this many bytes.
inline constexpr int SETTINGS_LINE_CB = 1024;
// Lines read from the file at most, comments and blank lines included.
inline constexpr int SETTINGS_MAX_LINES = 200;

// The texts that replace the configurable characters, and the switch for two
// slashes in a row. One per conversion, on the escaper's stack.
struct ReplacementSet {
    char szQuote[REPLACEMENT_CCH];        // the double quote; key "quot"
    char szApostrophe[REPLACEMENT_CCH];   // the apostrophe; key "apos"
    char szNewline[REPLACEMENT_CCH];      // CR LF, lone CR, lone LF; key "nl2br"
    char szTab[REPLACEMENT_CCH];          // the horizontal tab; key "tab"
    char szDoubleHyphen[REPLACEMENT_CCH]; // two hyphens; never configurable
    int bDoubleSlash;                     // non-zero: break up "//"; key "dslash"
};

// Non-zero suppresses the driver's final report box. 0 when the program
// starts; only ReadSettingsFile writes it.
extern int bSilent;

// Stores the built-in defaults into *pSet: "&quot;", "&#39;", "\r\n", four
// spaces, "-&#45;" and bDoubleSlash 0.
void FillDefaultReplacementSet(ReplacementSet* pSet);

// Reads "tobrin.ini" from the current directory and overwrites the texts and
// flags whose keys it finds; everything else keeps what the caller put there.
// A missing or unreadable file changes nothing. The four texts must have room
// for REPLACEMENT_CCH characters.
void ReadSettingsFile(char* pszQuote, char* pszApostrophe, char* pszNewline, char* pszTab,
                      int* pbDoubleSlash, int* pbSilent);

// Applies the settings held by an open stream, exactly as ReadSettingsFile
// does with the file (same limits, same text-mode reading). Does not close it.
void ReadSettingsStream(FILE* pFile, char* pszQuote, char* pszApostrophe, char* pszNewline,
                        char* pszTab, int* pbDoubleSlash, int* pbSilent);

// Applies one line as read from the file (comment and blank lines included,
// which change nothing).
void ApplySettingLine(const char* pszLine, char* pszQuote, char* pszApostrophe, char* pszNewline,
                      char* pszTab, int* pbDoubleSlash, int* pbSilent);

// Splits a setting line into its name, written NUL-terminated into pszName
// (SETTING_NAME_CB bytes, cleared by the caller), and its decimal value, which
// it returns. Only the first 30 characters of the line are looked at.
int SplitSettingLine(const char* pszLine, char* pszName);

// Reads one line as Windows text mode delivers it to fgets: a CR LF pair
// arrives as one LF, a Ctrl-Z (0x1A) ends the file, and at most cb - 1 bytes
// are stored before the terminator. Returns pszBuf, or null when nothing more
// can be read; a read failure gives null even when part of a line had arrived,
// and so does every later call on that stream.
char* ReadTextModeLine(char* pszBuf, int cb, FILE* pFile);
