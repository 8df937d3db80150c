// The command line of tobrin-filter, its settings, and the run over its
// files.

#include "filter/filter.h"

#include "platform/console.h"
#include "platform/settings_file.h"

#include <cerrno>
#include <cstring>

namespace {

// Turns the arguments of tobrin-filter into a FilterCommand and runs the conversion it describes.
// ParseFilterCommand sets the defaults and applies the options, then ApplyFilterSettings reads a
// settings file into the same command's replacement set. Both must come before RunFilter, whose
// converter takes its own copy of the options. RunFilter passes the bytes of the files through one
// FilterConverter, which hands its output back through WriteToFile. Errors in the arguments or
// settings come back as text in *pError, while errors of the run are printed to pErr and shown in
// the exit status.
const char kProgram[] = "tobrin-filter";

// Non-zero when the two texts are equal but for the case of ASCII letters.
bool EqualIgnoringCase(const std::string& a, const char* psz) {
    if (a.size() != std::strlen(psz))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        // Only a is folded, so psz must itself be in lower case to match.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != psz[i])
            return false;
    }
    return true;
}

// The names a value may take, for an error line: "a, b or c".
std::string OneOf(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "or", those before it with commas; a single name stands
        // alone.
        if (i > 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Leaves *pEncoding as it was when the value is neither encoding, with or without the hyphen.
bool ParseEncoding(const std::string& value, FilterEncoding* pEncoding) {
    if (EqualIgnoringCase(value, "utf-8") || EqualIgnoringCase(value, "utf8")) {
        *pEncoding = FILTER_UTF8;
        return true;
    }
    if (EqualIgnoringCase(value, "utf-16le") || EqualIgnoringCase(value, "utf16le")) {
        *pEncoding = FILTER_UTF16LE;
        return true;
    }
    return false;
}

bool ParseRefs(const std::string& value, FilterRefs* pRefs) {
    return ParseCharRefsA(value.c_str(), pRefs) != FALSE;
}

std::string RefModes() {
    // The formatter is given no size, so the buffer must have the length its header's constant
    // states.
    CHAR szNames[CHAR_REF_NAMES_CCH];
    FormatCharRefNamesA(szNames);
    return szNames;
}

bool ParseCodePage(const std::string& value, UINT* puCodePage) {
    // Five digits at most keep the sum at 99999 or less, so it can't overflow; 65536 to 99999 are
    // refused by the range test below. Leading zeros within the five are accepted: "01252" gives
    // 1252.
    if (value.empty() || value.size() > 5)
        return false;
    UINT u = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        u = u * 10 + static_cast<UINT>(c - '0');
    }
    if (u == 0 || u > 65535 || !IsValidCodePage(u))
        return false;
    *puCodePage = u;
    return true;
}

// The code pages the system has: each of them when they are few (as
// everywhere but on Windows), else in words.
std::string CodePages() {
    const std::size_t kMostNamed = 8;
    std::vector<std::string> pages;
    // Stops at the ninth page found: that is enough to know there are too many to name, and spares
    // testing the rest of the range.
    for (UINT u = 1; u <= 65535 && pages.size() <= kMostNamed; ++u) {
        if (IsValidCodePage(u))
            pages.push_back(std::to_string(u));
    }
    return pages.size() > kMostNamed ? "a code page this system has" : OneOf(pages);
}

// The options that take a value, by long name and short letter.
struct ValueOption {
    const char* pszLong;
    char chShort;
};

const ValueOption kValueOptions[] = {
    {"refs", 'r'},         {"code-page", 0},       {"settings", 's'},
    {"input-encoding", 0}, {"output-encoding", 0},
};

// Applies one option and its value; false with *pError when the value is
// not one it takes.
bool ApplyValue(const std::string& name, const std::string& value, FilterCommand* pCommand,
                std::string* pError) {
    FilterOptions* pOptions = &pCommand->options;
    // Stays true for a name no branch below knows, so an option added to kValueOptions needs its
    // branch here too, or its value is dropped without an error.
    bool bGood = true;
    if (name == "refs")
        bGood = ParseRefs(value, &pOptions->refs);
    else if (name == "code-page")
        bGood = ParseCodePage(value, &pOptions->uCodePage);
    else if (name == "input-encoding")
        bGood = ParseEncoding(value, &pOptions->inputEncoding);
    else if (name == "output-encoding")
        bGood = ParseEncoding(value, &pOptions->outputEncoding);
    else if (name == "settings") {
        bGood = !value.empty();
        pCommand->settingsPath = value;
    }
    if (!bGood) {
        *pError = "invalid value '" + value + "' for --" + name + ", which takes ";
        if (name == "refs")
            *pError += RefModes();
        else if (name == "code-page")
            *pError += CodePages();
        else if (name == "settings")
            *pError += "a file name";
        else
            *pError += "utf-8 or utf-16le";
    }
    return bGood;
}

// The file name a message gives the input.
std::string InputName(const std::string& file) {
    return file == "-" ? "standard input" : file;
}

// The output of a run, and the error that stopped its writing.
struct OutputFile {
    // The file belongs to RunFilter's caller; nError has a meaning only after WriteToFile has
    // returned FALSE.
    FILE* pFile;
    int nError;
};

BOOL WriteToFile(void* pContext, const void* pBytes, std::size_t cb) {
    OutputFile* pOut = static_cast<OutputFile*>(pContext);
    // Flushed at once: what an editor or a pipe waits for comes out piece by
    // piece.
    errno = 0;
    if (std::fwrite(pBytes, 1, cb, pOut->pFile) == cb && std::fflush(pOut->pFile) == 0)
        return TRUE;
    // errno was cleared before the write, so a failure that sets none is reported as EIO rather
    // than as success. FALSE puts the converter in FILTER_WRITE_FAILED, after which it writes no
    // more.
    pOut->nError = errno ? errno : EIO;
    return FALSE;
}

} // namespace

// Only the options are reset here: files, flags and the settings path add to what *pCommand holds,
// so it should be a fresh one. Of a repeated option the last value wins. On false the command may
// be partly filled.
bool ParseFilterCommand(const std::vector<std::string>& args, FilterCommand* pCommand,
                        std::string* pError) {
    FillDefaultFilterOptions(&pCommand->options);
    // Must follow the defaults, which set bCrLf to 0.
    pCommand->options.bCrLf = tobrin::LinesEndWithCrLf();
    bool bOptionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", an empty argument and everything after "--" count as files. The size test
        // also makes arg[1] below valid.
        if (bOptionsEnd || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            pCommand->files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnd = true;
            continue;
        }
        std::string name;
        std::string value;
        bool bHasValue = false;
        if (arg[1] == '-') {
            name = arg.substr(2);
            // Splits at the first '=', so "--settings=a=b" names the file "a=b". In "--refs=" the
            // value is present but empty, and the next argument is not taken for it.
            const std::size_t iEquals = name.find('=');
            if (iEquals != std::string::npos) {
                value = name.substr(iEquals + 1);
                name.resize(iEquals);
                bHasValue = true;
            }
        } else {
            // A short option, its value joined to it or the next argument.
            const char ch = arg[1];
            // These two must stand alone: "-hV" leaves the name empty and is refused as unknown.
            if (ch == 'h' && arg.size() == 2)
                name = "help";
            else if (ch == 'V' && arg.size() == 2)
                name = "version";
            for (const ValueOption& option : kValueOptions) {
                if (option.chShort == ch) {
                    name = option.pszLong;
                    // "-rnone" gives the name "refs" and the value "none"; a bare "-r" leaves the
                    // value to the next argument.
                    if (arg.size() > 2) {
                        value = arg.substr(2);
                        bHasValue = true;
                    }
                }
            }
            if (name.empty()) {
                *pError = "unknown option '" + arg + "'";
                return false;
            }
        }
        bool bTakesValue = false;
        for (const ValueOption& option : kValueOptions)
            bTakesValue = bTakesValue || name == option.pszLong;
        if (bTakesValue) {
            if (!bHasValue) {
                if (i + 1 >= args.size()) {
                    *pError = "--" + name + " needs a value";
                    return false;
                }
                // Takes the next argument whatever it looks like, even one starting with '-', and
                // moves i past it so that it isn't read again as an option or file.
                value = args[++i];
            }
            if (!ApplyValue(name, value, pCommand, pError))
                return false;
            continue;
        }
        if (bHasValue) {
            *pError = "--" + name + " takes no value";
            return false;
        }
        if (name == "help")
            pCommand->bHelp = true;
        else if (name == "version")
            pCommand->bVersion = true;
        else if (name == "no-settings")
            pCommand->bNoSettings = true;
        else if (name == "crlf")
            pCommand->options.bCrLf = 1;
        else {
            *pError = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Tested after the loop, so the order of the two options doesn't matter.
    if (pCommand->bNoSettings && !pCommand->settingsPath.empty()) {
        *pError = "--settings and --no-settings exclude each other";
        return false;
    }
    return true;
}

// Call it after ParseFilterCommand: it overwrites the default replacement set. True also when
// there is nothing to read, and the defaults then stay.
bool ApplyFilterSettings(FilterCommand* pCommand, std::string* pError) {
    if (pCommand->bNoSettings)
        return true;
    const bool bNamed = !pCommand->settingsPath.empty();
    const std::string path = bNamed ? pCommand->settingsPath : FindSettingsFile();
    if (path.empty())
        return true;
    // Cleared so that a refusal that sets no errno can be told apart and named "not a regular
    // file".
    errno = 0;
    FILE* pFile = OpenRegularFileForReading(path.c_str());
    if (!pFile) {
        // Only a file the command names must be there, as for tobrin.
        if (bNamed)
            *pError = path + ": cannot read the settings (" +
                      (errno ? std::strerror(errno) : "not a regular file") + ")";
        return !bNamed;
    }
    // Receives a setting that the filter has no use for.
    int bSilentUnused = 0;
    ReplacementSet* pSet = &pCommand->options.set;
    ReadSettingsStream(pFile, pSet->szQuote, pSet->szApostrophe, pSet->szNewline, pSet->szTab,
                       &pSet->bDoubleSlash, &bSilentUnused);
    // Asked before fclose, after which the stream may not be used.
    const bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    if (!bRead && bNamed) {
        *pError = path + ": cannot read the settings";
        return false;
    }
    return true;
}

int RunFilter(const FilterCommand& command, FILE* pIn, FILE* pOut, FILE* pErr) {
    // A copy, since standard input is added when no file is named and the error messages look
    // names up by index.
    std::vector<std::string> files = command.files;
    if (files.empty())
        files.push_back("-");
    // Declared before the converter, which keeps a pointer to it.
    OutputFile output = {pOut, 0};
    FilterConverter converter(command.options, WriteToFile, &output);
    // Where each file starts in the one text they make, for the offset a
    // stop names.
    std::vector<unsigned long long> starts;
    unsigned long long ullTotal = 0;
    for (const std::string& file : files) {
        starts.push_back(ullTotal);
        // Binary mode keeps the bytes untranslated, as UTF-16 input and the byte offsets need.
        FILE* pFile = file == "-" ? pIn : std::fopen(file.c_str(), "rb");
        if (!pFile) {
            std::fprintf(pErr, "%s: %s: %s\n", kProgram, file.c_str(), std::strerror(errno));
            return FILTER_EXIT_TROUBLE;
        }
        long cbRead;
        errno = 0;
        for (;;) {
            std::size_t cbRoom;
            // Asked anew for each piece: bytes held back from the last one sit at the front of the
            // buffer and move where free space starts. They carry over between files too, so a
            // character split across two files is still whole.
            char* pSpace = converter.InputSpace(&cbRoom);
            cbRead = tobrin::ReadAvailable(pFile, pSpace, cbRoom);
            if (cbRead <= 0)
                break;
            ullTotal += static_cast<unsigned long long>(cbRead);
            if (converter.Input(static_cast<std::size_t>(cbRead)) != FILTER_GOING)
                break;
        }
        // Saved before fclose, which may change errno.
        const int nReadError = errno;
        if (pFile != pIn)
            std::fclose(pFile);
        if (cbRead < 0) {
            std::fprintf(pErr, "%s: %s: %s\n", kProgram, InputName(file).c_str(),
                         std::strerror(nReadError));
            return FILTER_EXIT_TROUBLE;
        }
        // The remaining files are not opened, so starts may be shorter than files.
        if (converter.State() != FILTER_GOING)
            break;
    }
    // Converts what was held back for a next piece, which may itself stop or fail to write, so the
    // state is judged only after it. Does nothing once the converter has stopped.
    converter.End();
    if (converter.State() == FILTER_WRITE_FAILED) {
        std::fprintf(pErr, "%s: standard output: %s\n", kProgram, std::strerror(output.nError));
        return FILTER_EXIT_TROUBLE;
    }
    if (converter.State() == FILTER_STOPPED) {
        // The file the offset falls in, and the offset within it.
        const unsigned long long ullOffset = converter.ErrorOffset();
        std::size_t iFile = 0;
        // With files of 10 and 5 bytes, starts is {0, 10}, and offset 12 is byte 2 of the second.
        // The "<=" passes over empty files, which start where the next one does.
        while (iFile + 1 < starts.size() && starts[iFile + 1] <= ullOffset)
            ++iFile;
        std::fprintf(pErr, "%s: %s: byte %llu: %s\n", kProgram, InputName(files[iFile]).c_str(),
                     ullOffset - starts[iFile], converter.ErrorText());
        return FILTER_EXIT_INPUT;
    }
    return FILTER_EXIT_OK;
}

// The option names and defaults here repeat those in ParseFilterCommand and
// FillDefaultFilterOptions, so change them together.
const char* FilterUsageText() {
    return "Usage: tobrin-filter [OPTION]... [FILE]...\n"
           "Rewrites text for HTML or XML source, as tobrin does with the clipboard:\n"
           "FILEs in order (or standard input; '-' names it) to standard output.\n"
           "\n"
           "  -r, --refs=MODE           numeric character references: none (the default),\n"
           "                            non-ascii (every character from U+0080 up) or\n"
           "                            unrepresentable (what the code page lacks)\n"
           "      --code-page=N         the code page of --refs=unrepresentable (1252)\n"
           "  -s, --settings=FILE       read the settings from FILE\n"
           "      --no-settings         the default settings, no settings file\n"
           "      --input-encoding=ENC  utf-8 (the default) or utf-16le\n"
           "      --output-encoding=ENC utf-8 (the default) or utf-16le\n"
           "      --crlf                write line breaks as CR LF (always so on Windows)\n"
           "  -h, --help                show this help and end\n"
           "  -V, --version             show the version and end\n"
           "\n"
           "Without --settings or --no-settings, the settings file tobrin reads: tobrin.ini\n"
           "in the current directory, else (but on Windows) in the user's configuration\n"
           "folder.\n"
           "Exit status: 0 done; 1 the input stopped the conversion (an unpaired surrogate,\n"
           "bytes that are not UTF-8), after writing what came before; 2 a usage, read or\n"
           "write error.\n"
           "\n"
           "Manual pages: tobrin-filter(1), tobrin.ini(5) (the settings) and tobrin(1).\n";
}
