// The conversion of tobrin-filter over a stream. The first byte picks the
// command line: the settings folder (low two bits), the references (next two),
// UTF-16LE input (next bit), UTF-16LE output (next), --crlf (next), and the
// settings named (--settings, or --no-settings where there are none) rather
// than found (top bit). The second picks the code page (low two bits) and the
// piece size (the rest); the next two seed the cuts. The rest is the input.
//
// Fed whole, the input gives what the reference escapers give, segment by
// segment between NULs, with the stop the contract names, at every vector
// width; fed in pieces cut
// where the cut bytes say (Input, Feed, and RunFilter over files and a pipe) it gives the
// same bytes and the same stop; a write that fails leaves what came before.
#include "fuzz_common.h"

#include "escape/escape_internal.h"
#include "filter/filter.h"
#include "harness/filter_outcome.h"
#include "text/utf.h"
#include "testing/fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tobrin_test::AppendOutput;
using tobrin_test::DescribeOutcome;
using tobrin_test::EndConversion;
using tobrin_test::HexBytes;
using Converted = tobrin_test::FilterOutcome;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "filter: %s\n", what.c_str());
    std::abort();
}

void CheckSame(const char* pszWhat, const Converted& got, const Converted& expected) {
    if (!(got == expected))
        Fail(std::string(pszWhat) + " differs:\n  got      " + DescribeOutcome(got) +
             "\n  expected " + DescribeOutcome(expected));
}

// The sizes of the cuts of one run: a xorshift from the input's seed and the
// run's number, mostly small. A run makes at most kSmallCuts small ones (so
// that a long input does not go through the scanners a byte at a time), then
// only the largest.
class Cuts {
  public:
    Cuts(unsigned seed, unsigned run) : m_state((seed + (run << 16)) * 2654435761u + 0x9E3779B9u) {}

    unsigned Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    // A size from 0 up to cbMax.
    std::size_t Size(std::size_t cbMax) {
        const unsigned r = Next();
        if (m_cSmall == 0)
            return cbMax;
        --m_cSmall;
        std::size_t cb;
        switch (r & 3) {
        case 0:
            cb = (r >> 2) % 4;
            break;
        case 1:
            cb = 1 + (r >> 2) % 8;
            break;
        case 2:
            cb = (r >> 2) % (cbMax + 1);
            break;
        default:
            cb = cbMax;
            break;
        }
        return cb < cbMax ? cb : cbMax;
    }

  private:
    static constexpr int kSmallCuts = 24;
    unsigned m_state;
    int m_cSmall = kSmallCuts;
};

// A write procedure that fails its nFailAt-th call, and must not be called
// after that.
struct FailingOutput {
    std::string out;
    int cCalls;
    int nFailAt;
};

BOOL CollectUntilFailure(void* pContext, const void* pBytes, std::size_t cb) {
    FailingOutput* pOut = static_cast<FailingOutput*>(pContext);
    if (++pOut->cCalls > pOut->nFailAt)
        Fail("a write after the one that failed");
    if (pOut->cCalls == pOut->nFailAt)
        return FALSE;
    pOut->out.append(static_cast<const char*>(pBytes), cb);
    return TRUE;
}

Converted ConvertWhole(FilterOptions options, const std::string& in) {
    options.cbPiece = in.empty() ? 1 : in.size();
    Converted c;
    FilterConverter converter(options, AppendOutput, &c.out);
    converter.Feed(in.data(), in.size());
    EndConversion(&converter, &c);
    return c;
}

// Through InputSpace and Input, cuts of up to the room there is (none at
// times), going on after a stop, which must change nothing.
Converted ConvertByInput(const FilterOptions& options, const std::string& in, Cuts* pCuts) {
    Converted c;
    FilterConverter converter(options, AppendOutput, &c.out);
    std::size_t i = 0;
    FilterState stateBefore = FILTER_GOING;
    std::size_t cbOutBefore = 0;
    while (i < in.size()) {
        std::size_t cbRoom;
        char* pSpace = converter.InputSpace(&cbRoom);
        if (cbRoom != options.cbPiece)
            Fail("InputSpace gives another size than the piece's");
        std::size_t cb = pCuts->Size(cbRoom);
        if (cb > in.size() - i)
            cb = in.size() - i;
        std::memcpy(pSpace, in.data() + i, cb);
        const FilterState state = converter.Input(cb);
        if (state != converter.State())
            Fail("Input returns another state than State");
        if (stateBefore != FILTER_GOING && (state != stateBefore || c.out.size() != cbOutBefore))
            Fail("Input after a stop changed something");
        stateBefore = state;
        cbOutBefore = c.out.size();
        i += cb;
    }
    EndConversion(&converter, &c);
    return c;
}

// Through Feed, cuts of any size.
Converted ConvertByFeed(const FilterOptions& options, const std::string& in, Cuts* pCuts) {
    Converted c;
    FilterConverter converter(options, AppendOutput, &c.out);
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t cb = pCuts->Size(in.size() - i);
        converter.Feed(in.data() + i, cb);
        i += cb;
    }
    EndConversion(&converter, &c);
    return c;
}

// Through Feed into a write procedure that fails at its nFailAt-th call:
// what came before is a beginning of the whole output.
void CheckFailingWrite(const FilterOptions& options, const std::string& in, Cuts* pCuts,
                       const Converted& whole) {
    FailingOutput output = {std::string(), 0, 1 + static_cast<int>(pCuts->Next() % 6)};
    FilterConverter converter(options, CollectUntilFailure, &output);
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t cb = pCuts->Size(in.size() - i);
        converter.Feed(in.data() + i, cb);
        i += cb;
    }
    Converted c;
    EndConversion(&converter, &c);
    c.out = output.out;
    if (output.cCalls < output.nFailAt) {
        CheckSame("the output with no write failing", c, whole);
    } else if (c.state != FILTER_WRITE_FAILED) {
        Fail("a failed write left the state " + std::to_string(c.state));
    } else if (whole.out.compare(0, output.out.size(), output.out) != 0) {
        Fail("what came before a failed write is not the beginning of the output: " +
             HexBytes(output.out));
    }
}

// The folder of the input files, which is also the configuration folder
// (holding no tobrin/tobrin.ini), made once per process.
std::string g_inputFolder;

void RemoveInputFolder() {
    for (int i = 0; i < 3; ++i)
        std::remove((g_inputFolder + "/part" + std::to_string(i)).c_str());
    rmdir(g_inputFolder.c_str());
}

void MakeInputFolder() {
    if (!g_inputFolder.empty())
        return;
    // In memory where there is a tmpfs for it.
    char szShm[] = "/dev/shm/tobrin-fuzz-filter-XXXXXX";
    char szTmp[] = "/tmp/tobrin-fuzz-filter-XXXXXX";
    const char* pszFolder = mkdtemp(szShm);
    if (!pszFolder)
        pszFolder = mkdtemp(szTmp);
    if (!pszFolder)
        std::abort();
    g_inputFolder = pszFolder;
    std::atexit(RemoveInputFolder);
    // Where no tobrin.ini is in the settings folder, the filter would look
    // in the user's configuration folder: make that one without settings.
    setenv("XDG_CONFIG_HOME", pszFolder, 1);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile || std::fwrite(bytes.data(), 1, bytes.size(), pFile) != bytes.size() ||
        std::fclose(pFile) != 0)
        Fail("cannot write " + path);
}

// The program's run over the input cut into up to three files, one of them
// perhaps standard input (a pipe): the exit status, the output, and the line
// on standard error naming the file the stop falls in.
void CheckRun(const FilterCommand& parsed, const std::string& in, Cuts* pCuts,
              const Converted& whole) {
    FilterCommand command = parsed;
    const int cParts = 1 + static_cast<int>(pCuts->Next() % 3);
    const int iStandardInput = static_cast<int>(pCuts->Next() % 4); // 3: none
    std::vector<std::string> names;
    std::vector<std::size_t> starts;
    std::string piped;
    std::size_t i = 0;
    for (int k = 0; k < cParts; ++k) {
        const std::size_t cb = k + 1 == cParts ? in.size() - i : pCuts->Size(in.size() - i);
        const std::string part = in.substr(i, cb);
        starts.push_back(i);
        i += cb;
        if (k == iStandardInput) {
            names.push_back("-");
            piped = part;
        } else {
            names.push_back(g_inputFolder + "/part" + std::to_string(k));
            WriteWholeFile(names.back(), part);
        }
    }
    command.files = names;

    // Standard input: the whole part waits in the pipe (it is smaller than
    // the pipe's buffer), then the end.
    int aFd[2];
    if (pipe(aFd) != 0)
        Fail("no pipe");
    if (write(aFd[1], piped.data(), piped.size()) != static_cast<ssize_t>(piped.size()))
        Fail("cannot fill the pipe");
    close(aFd[1]);
    FILE* pIn = fdopen(aFd[0], "rb");
    char* pszOut = nullptr;
    std::size_t cbOut = 0;
    char* pszErr = nullptr;
    std::size_t cbErr = 0;
    FILE* pOut = open_memstream(&pszOut, &cbOut);
    FILE* pErr = open_memstream(&pszErr, &cbErr);
    if (!pIn || !pOut || !pErr)
        Fail("cannot open the streams");
    const int nStatus = RunFilter(command, pIn, pOut, pErr);
    std::fclose(pIn);
    std::fclose(pOut);
    std::fclose(pErr);
    const std::string out(pszOut, cbOut);
    const std::string err(pszErr, cbErr);
    std::free(pszOut);
    std::free(pszErr);

    std::string expectedErr;
    if (whole.state == FILTER_STOPPED) {
        std::size_t iFile = 0;
        while (iFile + 1 < starts.size() && starts[iFile + 1] <= whole.ullOffset)
            ++iFile;
        expectedErr = "tobrin-filter: " +
                      (names[iFile] == "-" ? std::string("standard input") : names[iFile]) +
                      ": byte " + std::to_string(whole.ullOffset - starts[iFile]) + ": " +
                      whole.error + "\n";
    }
    const int nExpected = whole.state == FILTER_STOPPED ? FILTER_EXIT_INPUT : FILTER_EXIT_OK;
    if (nStatus != nExpected || out != whole.out || err != expectedErr)
        Fail("the run over " + std::to_string(cParts) + " files gives status " +
             std::to_string(nStatus) + " (expected " + std::to_string(nExpected) + "), error '" +
             err + "' (expected '" + expectedErr + "'), out: " + HexBytes(out) +
             "\n  expected out: " + HexBytes(whole.out));
}

// The text without the CR of each CR LF.
template <typename T> std::basic_string<T> CrLfToLf(const std::basic_string<T>& text) {
    std::basic_string<T> s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == T('\r') && i + 1 < text.size() && text[i + 1] == T('\n')))
            s += text[i];
    }
    return s;
}

// How many of the cb bytes at p are UTF-8 before the first that is not (or
// that starts a sequence the end cuts short): each code point the platform's
// lenient decoder finds must be the bytes it came from.
std::size_t ValidUtf8Length(const char* p, std::size_t cb) {
    const std::u16string units = tobrin::Utf8ToUtf16(p, cb);
    std::size_t cbValid = 0;
    for (std::size_t i = 0; i < units.size();) {
        char aBytes[4];
        const int n = tobrin::PutUtf8(tobrin::NextCodePoint(units.data(), units.size(), i), aBytes);
        if (static_cast<std::size_t>(n) > cb - cbValid ||
            std::memcmp(aBytes, p + cbValid, static_cast<std::size_t>(n)) != 0)
            break;
        cbValid += static_cast<std::size_t>(n);
    }
    return cbValid;
}

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The index of the first unpaired surrogate in text, or its size.
std::size_t FirstUnpairedSurrogate(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]))
            ++i;
        else if (IsHigh(text[i]) || IsLow(text[i]))
            return i;
    }
    return text.size();
}

// The reference escaper over each run of text between NULs (the clipboard's
// text ends at a NUL; the filter passes one as it is), but for the version
// banner, which the filter never writes. Appends to *pOut; false when the
// reference stopped.
template <typename T>
bool EscapeSegments(const std::basic_string<T>& text, BOOL (*pEscape)(const T*, T*),
                    std::basic_string<T>* pOut) {
    std::size_t i = 0;
    for (;;) {
        std::size_t e = text.find(T(0), i);
        if (e == std::basic_string<T>::npos)
            e = text.size();
        const std::basic_string<T> segment = text.substr(i, e - i);
        if (segment.size() == 1 && segment[0] == T('v')) {
            *pOut += segment;
        } else {
            std::vector<T> block(16 * segment.size() + 1);
            const BOOL bDone = pEscape(segment.c_str(), block.data());
            *pOut += block.data();
            if (!bDone)
                return false;
        }
        if (e == text.size())
            return true;
        *pOut += T(0);
        i = e + 1;
    }
}

// What the contract says the whole input gives: the reference escapers on
// the test desktop, with Scroll Lock and the ANSI code page as the mode asks.
Converted Expected(const FilterOptions& options, const std::string& in) {
    tobrin::FakeDesktop fake;
    fake.SetScrollLock(options.refs == FILTER_REFS_NON_ASCII,
                       options.refs == FILTER_REFS_UNREPRESENTABLE);
    fake.SetAnsiCodePage(options.uCodePage);
    Converted c;
    if (options.refs == FILTER_REFS_NONE && options.inputEncoding == FILTER_UTF8 &&
        options.outputEncoding == FILTER_UTF8) {
        // The bytes through the 8-bit escaper, whatever they are.
        if (!EscapeSegments<CHAR>(in, EscapeTextRefA, &c.out))
            Fail("the 8-bit reference stopped");
        if (!options.bCrLf)
            c.out = CrLfToLf(c.out);
        return c;
    }

    std::u16string units;
    if (options.inputEncoding == FILTER_UTF8) {
        const std::size_t cbValid = ValidUtf8Length(in.data(), in.size());
        units = tobrin::Utf8ToUtf16(in.data(), cbValid);
        if (cbValid < in.size()) {
            c.state = FILTER_STOPPED;
            c.ullOffset = cbValid;
            c.error = "not UTF-8";
        }
    } else {
        for (std::size_t i = 0; i + 1 < in.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(in[i]) |
                                           (static_cast<unsigned char>(in[i + 1]) << 8));
        if (in.size() % 2) {
            c.state = FILTER_STOPPED;
            c.ullOffset = in.size() - 1;
            c.error = "an incomplete UTF-16 unit";
        }
    }
    // An unpaired surrogate stops the conversion when UTF-8 cannot carry it,
    // after the text before it, converted as a whole; and where the
    // reference stops at it.
    const std::size_t iLone = FirstUnpairedSurrogate(units);
    if (iLone < units.size() && options.outputEncoding == FILTER_UTF8) {
        units.resize(iLone);
        c.state = FILTER_STOPPED;
        c.ullOffset = 2 * iLone;
        c.error = "an unpaired surrogate";
    }
    std::u16string out;
    if (!EscapeSegments<WCHAR>(units, EscapeTextRefW, &out)) {
        if (iLone >= units.size())
            Fail("the reference stopped without an unpaired surrogate");
        c.state = FILTER_STOPPED;
        c.ullOffset = 2 * iLone;
        c.error = "an unpaired surrogate";
    }
    if (!options.bCrLf)
        out = CrLfToLf(out);
    if (options.outputEncoding == FILTER_UTF8) {
        c.out = tobrin::Utf16ToUtf8(out.data(), out.size());
    } else {
        for (char16_t u : out) {
            c.out += static_cast<char>(u & 0xFF);
            c.out += static_cast<char>(u >> 8);
        }
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb < 4)
        return 0;
    MakeInputFolder();
    const unsigned mode = pData[0];
    const unsigned piece = pData[1];
    const unsigned seed = pData[2] | (pData[3] << 8);
    const std::string in(reinterpret_cast<const char*>(pData + 4), cb - 4);

    const unsigned iFolder = mode & 3;
    EnterSettingsFolder(iFolder);
    static const char* const kRefs[] = {"none", "non-ascii", "unrepresentable"};
    static const char* const kCodePages[] = {"1252", "28591", "65001", "1252"};
    std::vector<std::string> args = {
        std::string("--refs=") + kRefs[((mode >> 2) & 3) % 3],
        std::string("--code-page=") + kCodePages[piece & 3],
        mode & 0x10 ? "--input-encoding=utf-16le" : "--input-encoding=utf-8",
        mode & 0x20 ? "--output-encoding=UTF-16LE" : "--output-encoding=utf8",
    };
    if (mode & 0x40)
        args.push_back("--crlf");
    if (mode & 0x80)
        args.push_back(iFolder == 0 ? "--no-settings" : "--settings=tobrin.ini");
    FilterCommand command;
    std::string error;
    if (!ParseFilterCommand(args, &command, &error) || !ApplyFilterSettings(&command, &error))
        Fail("the command line is refused: " + error);
    // Pieces of 1 to 48 bytes, or up to 2 KiB; no more than 32 of them.
    const unsigned nPiece = piece >> 2;
    command.options.cbPiece = nPiece < 48 ? nPiece + 1 : 128u << ((nPiece - 48) % 5);
    if (command.options.cbPiece < (in.size() + 31) / 32)
        command.options.cbPiece = (in.size() + 31) / 32;

    const Converted whole = ConvertWhole(command.options, in);
    Cuts cutsInput(seed, 0), cutsFeed(seed, 1), cutsFailing(seed, 2), cutsRun(seed, 3);
    CheckSame("the whole input against the reference", whole, Expected(command.options, in));
    for (int nLevel = 0; nLevel < 2; ++nLevel) {
        SetFastScanLevel(nLevel);
        const Converted narrower = ConvertWhole(command.options, in);
        SetFastScanLevel(2);
        CheckSame(nLevel == 0 ? "the whole input with the portable scan"
                              : "the whole input with the scan held to SSE2",
                  narrower, whole);
    }
    CheckSame("the input through Input", ConvertByInput(command.options, in, &cutsInput), whole);
    CheckSame("the input through Feed", ConvertByFeed(command.options, in, &cutsFeed), whole);
    CheckFailingWrite(command.options, in, &cutsFailing, whole);
    CheckRun(command, in, &cutsRun, whole);
    return 0;
}
