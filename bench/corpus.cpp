// The benchmark texts. Each kind is a stream of code points from a small
// seeded generator, written out as UTF-8 or UTF-16 until the size is reached.
//
// prose-lf:   words, spaces and punctuation; about 0.15 % of bytes are
//             & < > " ', an LF about every 72 bytes, no tabs.
// prose-crlf: the same text with a CR LF for each LF.
// markup: tags, attributes, entities and C++-like code; about 7 % of bytes
//         are & < > " ', 5 % tabs, 2 % of bytes in -- /* */ //, CR LF line
//         breaks with about 2 % lone LF and 1 % lone CR.
// cjk:    CJK ideographs and kana, accented Latin, some ASCII markup; about
//         78 % of UTF-8 bytes from 0x80, 0.3 % of characters outside the BMP.
#include "corpus.h"

#include <cstdint>
#include <cstring>

namespace {

// xorshift64*: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint32_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    // 0 .. n - 1
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
    // true with probability perMille / 1000
    bool Chance(std::uint32_t perMille) { return Below(1000) < perMille; }
};

const char* const kWords[] = {
    "the",       "of",      "and",     "to",         "in",        "is",       "that",    "for",
    "it",        "as",      "was",     "with",       "be",        "by",       "on",      "not",
    "he",        "this",    "are",     "or",         "his",       "from",     "at",      "which",
    "but",       "have",    "an",      "had",        "they",      "you",      "were",    "their",
    "one",       "all",     "we",      "can",        "her",       "has",      "there",   "been",
    "if",        "more",    "when",    "will",       "would",     "who",      "so",      "no",
    "clipboard", "text",    "window",  "program",    "character", "between",  "through", "another",
    "because",   "however", "without", "everything", "language",  "computer", "morning", "river",
};

// Receives code points and writes them in one encoding.
struct Sink {
    std::string* pA = nullptr;
    std::basic_string<WCHAR>* pW = nullptr;
    std::size_t cbLimit = 0;

    std::size_t Bytes() const { return pA ? pA->size() : pW->size() * 2; }
    bool Full() const { return Bytes() >= cbLimit; }
    void Put(char32_t c) {
        if (pA) {
            if (c < 0x80) {
                pA->push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                pA->push_back(static_cast<char>(0xC0 | (c >> 6)));
                pA->push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                pA->push_back(static_cast<char>(0xE0 | (c >> 12)));
                pA->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                pA->push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                pA->push_back(static_cast<char>(0xF0 | (c >> 18)));
                pA->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                pA->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                pA->push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        } else if (c < 0x10000) {
            pW->push_back(static_cast<WCHAR>(c));
        } else {
            pW->push_back(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
            pW->push_back(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    void Put(const char* psz) {
        for (; *psz; ++psz)
            Put(static_cast<char32_t>(static_cast<unsigned char>(*psz)));
    }
};

void MakeProse(Sink* pSink, Random* pRandom, const char* pszLineEnd) {
    const char kMarkup[] = "&<>\"'";
    int cchLine = 0;
    bool bSentenceStart = true;
    while (!pSink->Full()) {
        const char* pszWord = kWords[pRandom->Below(sizeof kWords / sizeof kWords[0])];
        if (bSentenceStart) {
            pSink->Put(static_cast<char32_t>(pszWord[0] - 'a' + 'A'));
            pSink->Put(pszWord + 1);
        } else {
            pSink->Put(pszWord);
        }
        cchLine += static_cast<int>(std::char_traits<char>::length(pszWord));
        bSentenceStart = false;
        // About one markup character per 650 bytes (one word is ~6 bytes).
        if (pRandom->Chance(9))
            pSink->Put(static_cast<char32_t>(kMarkup[pRandom->Below(5)]));
        const std::uint32_t r = pRandom->Below(100);
        if (r < 8) {
            pSink->Put(r < 6 ? '.' : (r < 7 ? '?' : '!'));
            bSentenceStart = true;
        } else if (r < 14) {
            pSink->Put(',');
        }
        if (cchLine >= 70) {
            pSink->Put(pszLineEnd);
            cchLine = 0;
        } else {
            pSink->Put(' ');
            ++cchLine;
        }
    }
}

void MakeMarkup(Sink* pSink, Random* pRandom) {
    // Pieces of HTML and C++; their mix gives the shares of the header.
    const char* const kPieces[] = {
        "<div class=\"note\">",
        "</div>",
        "<a href=\"/x?a=1&amp;b=2\">",
        "</a>",
        "<p>",
        "</p>",
        "if (a < b && c > d) {",
        "return x;",
        "}",
        "std::string s = \"it's\";",
        "value = table[index] + offset;",
        "for (int i = 0; i < n; ++i)",
        "call(arg, other);",
        "text with some words in it",
        "more plain words here",
        "and a few identifiers",
        "/* note */",
        "// remark",
        "<!-- c -->",
    };
    const int aWeights[] = {3, 3, 2, 2, 3, 3, 3, 5, 4, 2, 6, 3, 5, 14, 14, 12, 1, 1, 1};
    int nTotal = 0;
    for (int w : aWeights)
        nTotal += w;
    while (!pSink->Full()) {
        const std::uint32_t r = pRandom->Below(100);
        const int cTabs = r < 40 ? 1 : (r < 55 ? 2 : 0);
        for (int i = 0; i < cTabs; ++i)
            pSink->Put('\t');
        const int cPieces = 1 + static_cast<int>(pRandom->Below(3));
        for (int i = 0; i < cPieces; ++i) {
            int pick = static_cast<int>(pRandom->Below(static_cast<std::uint32_t>(nTotal)));
            int j = 0;
            while (pick >= aWeights[j])
                pick -= aWeights[j++];
            if (i > 0)
                pSink->Put(' ');
            pSink->Put(kPieces[j]);
        }
        const std::uint32_t b = pRandom->Below(100);
        pSink->Put(b < 2 ? "\n" : (b < 3 ? "\r" : "\r\n"));
    }
}

void MakeCjk(Sink* pSink, Random* pRandom) {
    const char32_t kLatin[] = {0xE9, 0xE8, 0xE0, 0xFC, 0xF6, 0xE7, 0xF1, 0x151, 0x159, 0x17E};
    while (!pSink->Full()) {
        const std::uint32_t r = pRandom->Below(1000);
        if (r < 3) {
            pSink->Put(static_cast<char32_t>(0x20000 + pRandom->Below(0x2000))); // outside BMP
        } else if (r < 700) {
            pSink->Put(static_cast<char32_t>(0x4E00 + pRandom->Below(0x5000))); // ideographs
        } else if (r < 800) {
            pSink->Put(static_cast<char32_t>(0x3041 + pRandom->Below(0x56))); // hiragana
        } else if (r < 860) {
            pSink->Put(kLatin[pRandom->Below(10)]);
        } else if (r < 900) {
            pSink->Put(0x3002); // ideographic full stop
        } else if (r < 915) {
            pSink->Put(pRandom->Chance(500) ? "<b>" : "</b>");
        } else if (r < 925) {
            pSink->Put("\r\n");
        } else {
            pSink->Put(static_cast<char32_t>('a' + pRandom->Below(26)));
        }
    }
}

void MakeCorpus(CorpusKind kind, Sink* pSink) {
    // Both kinds of prose are the same words.
    const CorpusKind seedKind = kind == CORPUS_PROSE_LF ? CORPUS_PROSE_CRLF : kind;
    Random random = {0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(seedKind)};
    switch (kind) {
    case CORPUS_PROSE_CRLF:
        MakeProse(pSink, &random, "\r\n");
        break;
    case CORPUS_PROSE_LF:
        MakeProse(pSink, &random, "\n");
        break;
    case CORPUS_MARKUP:
        MakeMarkup(pSink, &random);
        break;
    case CORPUS_CJK:
        MakeCjk(pSink, &random);
        break;
    }
}

} // namespace

const char* CorpusName(CorpusKind kind) {
    switch (kind) {
    case CORPUS_PROSE_LF:
        return "prose-lf";
    case CORPUS_PROSE_CRLF:
        return "prose-crlf";
    case CORPUS_MARKUP:
        return "markup";
    case CORPUS_CJK:
        return "cjk";
    }
    return "?";
}

bool CorpusFromName(const char* pszName, CorpusKind* pKind) {
    for (CorpusKind kind : kCorpusKinds) {
        if (std::strcmp(pszName, CorpusName(kind)) == 0) {
            *pKind = kind;
            return true;
        }
    }
    return false;
}

std::string MakeCorpusA(CorpusKind kind, std::size_t cbSize) {
    std::string text;
    Sink sink;
    sink.pA = &text;
    sink.cbLimit = cbSize;
    MakeCorpus(kind, &sink);
    // Cut at the size, then drop a partial UTF-8 character.
    text.resize(cbSize);
    std::size_t n = text.size();
    std::size_t i = n;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
        const std::size_t cb = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
        if (n - (i - 1) < cb)
            text.resize(i - 1);
    }
    return text;
}

std::basic_string<WCHAR> MakeCorpusW(CorpusKind kind, std::size_t cbSize) {
    std::basic_string<WCHAR> text;
    Sink sink;
    sink.pW = &text;
    sink.cbLimit = cbSize;
    MakeCorpus(kind, &sink);
    text.resize(cbSize / 2);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
        text.pop_back();
    return text;
}
