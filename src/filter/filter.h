// The markup conversion over a stream: what tobrin-filter runs between its
// input and its output. The text goes through the escapers' scanners a piece
// at a time, so that memory stays bounded whatever the length; whatever could
// span two pieces (a pair of units, CR LF, a surrogate pair, a UTF-8
// sequence) is held back until the next piece shows how it ends.
#pragma once

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "platform/platform.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The exit statuses of tobrin-filter.
inline constexpr int FILTER_EXIT_OK = 0;
inline constexpr int FILTER_EXIT_INPUT = 1;   // the input stopped the conversion
inline constexpr int FILTER_EXIT_TROUBLE = 2; // a usage, read or write error

// The bytes a piece holds unless the options say otherwise.
inline constexpr int FILTER_PIECE_CB = 64 * 1024;

// The numeric-reference modes, as Scroll Lock chooses them in tobrin (off,
// held down, toggled on): tobrin's own, which --refs names in both programs.
typedef CharRefs FilterRefs;
inline constexpr FilterRefs FILTER_REFS_NONE = CHAR_REFS_NONE;
inline constexpr FilterRefs FILTER_REFS_NON_ASCII = CHAR_REFS_NON_ASCII;
inline constexpr FilterRefs FILTER_REFS_UNREPRESENTABLE = CHAR_REFS_UNREPRESENTABLE;

enum FilterEncoding {
    FILTER_UTF8,
    FILTER_UTF16LE,
};

struct FilterOptions {
    FilterRefs refs;
    UINT uCodePage; // the code page FILTER_REFS_UNREPRESENTABLE asks
    FilterEncoding inputEncoding;
    FilterEncoding outputEncoding;
    int bCrLf;           // the newline texts' CR LF as it is (else as LF)
    ReplacementSet set;  // the replacement texts, with the settings applied
    std::size_t cbPiece; // input bytes converted at a time (at least 1)
};

// Fills *pOptions with the defaults: no references, code page 1252, UTF-8 in
// and out, CR LF as LF, the default replacement set, FILTER_PIECE_CB.
void FillDefaultFilterOptions(FilterOptions* pOptions);

// Writes cb converted bytes; FALSE when they cannot be written.
typedef BOOL (*FilterWriteProc)(void* pContext, const void* pBytes, std::size_t cb);

// What a conversion has come to.
enum FilterState {
    FILTER_GOING,
    FILTER_STOPPED,      // the input cannot be converted from ErrorOffset on
    FILTER_WRITE_FAILED, // the write procedure failed
};

// One conversion over a stream: made with its options and the procedure its
// output goes to; fed bytes with Feed (or InputSpace and Input), and ended
// with End.
class FilterConverter {
  public:
    FilterConverter(const FilterOptions& options, FilterWriteProc pfnWrite, void* pContext);
    ~FilterConverter();
    FilterConverter(const FilterConverter&) = delete;
    FilterConverter& operator=(const FilterConverter&) = delete;

    // Where the next input bytes go, after those held back (none once the
    // conversion has ended): *pcb of them at most (the piece size).
    char* InputSpace(std::size_t* pcb);
    // Converts the cb bytes just put at InputSpace and writes the result, but
    // for what is held back for the next piece. Does nothing once stopped.
    FilterState Input(std::size_t cb);
    // InputSpace and Input over the bytes at p, as many pieces as they take.
    FilterState Feed(const void* p, std::size_t cb);
    // Converts what is held back as the end of the text.
    FilterState End();

    FilterState State() const { return m_state; }
    // When stopped: the offset in the input of the first byte that could not
    // be converted, and what is wrong with it (a short English phrase).
    unsigned long long ErrorOffset() const { return m_ullErrorOffset; }
    const char* ErrorText() const { return m_pszError; }

  private:
    // Converts the bytes in m_input up to cb, holding back a tail unless
    // bEnd.
    void ConvertBytes(std::size_t cb, bool bEnd);
    // The 8-bit scan of m_input up to cb.
    void ConvertPlainBytes(std::size_t cb, bool bEnd);
    // The UTF-8 scan (references straight from UTF-8) of m_input up to cb.
    void ConvertUtf8Bytes(std::size_t cb, bool bEnd);
    // The units m_units holds, up to n, through the UTF-16 scan.
    void ConvertUnits(std::size_t n, bool bEnd);
    // Scans the units from i up to e (units[e] may be anything; it is kept)
    // and writes the result. False when an unpaired surrogate stopped it.
    bool ScanUnits(std::size_t i, std::size_t e);
    void WriteBytes(const void* p, std::size_t cb);
    void Stop(unsigned long long ullOffset, const char* pszError);

    FilterOptions m_options;
    FilterWriteProc m_pfnWrite;
    void* m_pContext;
    ScanTextSet m_texts;
    CharRefMode m_mode;
    // What the code page said of each unit so far, kept for the whole
    // conversion (FILTER_REFS_UNREPRESENTABLE only).
    std::unique_ptr<UnitCache> m_answers;
    // Whether an unpaired surrogate must be looked for before a scan (the
    // scan or the output would stop at it).
    bool m_bCheckSurrogates;
    FilterState m_state = FILTER_GOING;
    unsigned long long m_ullErrorOffset = 0;
    const char* m_pszError = "";

    // The input: the bytes held back, then the piece, then room for a
    // terminator.
    std::unique_ptr<char[]> m_input;
    std::size_t m_cbHeld = 0;
    unsigned long long m_ullInputOffset = 0; // of m_input[0]
    // The units of the UTF-16 scan: the one held back, then the piece's, then
    // the terminator.
    std::unique_ptr<WCHAR[]> m_units;
    std::size_t m_cHeldUnits = 0;
    unsigned long long m_ullUnitOffset = 0; // the input offset of m_units[0]
    // The tables of the 8-bit scan, made once (null on the other paths), and
    // whether the fast scan takes them (else the reference scans).
    std::unique_ptr<AsciiRules<CHAR>> m_rulesA;
    bool m_bFastRulesA = false;
    // The scans' output (m_outA: of the 8-bit and the UTF-8 scan, UTF-8 in
    // and out), and its bytes in the output encoding. Allocated
    // without being filled: only the pages a piece's output reaches count.
    std::unique_ptr<CHAR[]> m_outA;
    std::unique_ptr<WCHAR[]> m_outW;
    std::unique_ptr<unsigned char[]> m_outBytes;
};

// The command line of tobrin-filter, parsed.
struct FilterCommand {
    FilterOptions options;
    bool bHelp = false;
    bool bVersion = false;
    bool bNoSettings = false;
    std::string settingsPath;       // --settings; empty for the one tobrin reads
    std::vector<std::string> files; // "-" for standard input; none: standard input
};

// Parses the arguments after the program name into *pCommand (GNU style:
// long options with "=" or a separate value, short ones, "--" ending them).
// False with *pError (one line, no line end) on a usage error. A code page
// must be one the system has (IsValidCodePage).
bool ParseFilterCommand(const std::vector<std::string>& args, FilterCommand* pCommand,
                        std::string* pError);

// Applies the settings file the command names, or tobrin's own
// (FindSettingsFile) when it names none, to pCommand->options.set. False with
// *pError when a named file cannot be read.
bool ApplyFilterSettings(FilterCommand* pCommand, std::string* pError);

// Converts the command's files (or pIn) in order, as one text, into pOut,
// with one line on pErr for a stop or an error. Returns the exit status.
int RunFilter(const FilterCommand& command, FILE* pIn, FILE* pOut, FILE* pErr);

// The text of --help.
const char* FilterUsageText();
