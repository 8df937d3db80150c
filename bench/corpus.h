// Deterministic test texts for the benchmarks: English-like prose, HTML and
// C++-like markup, and mostly CJK and accented Latin text with some markup.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <string>

enum CorpusKind {
    CORPUS_PROSE_CRLF,
    CORPUS_MARKUP,
    CORPUS_CJK,
    CORPUS_PROSE_LF,
};

// Every kind, in the order the benchmark tables list them.
inline constexpr CorpusKind kCorpusKinds[] = {CORPUS_PROSE_LF, CORPUS_PROSE_CRLF, CORPUS_MARKUP,
                                              CORPUS_CJK};

// The name of a kind: "prose-lf", "prose-crlf", "markup" or "cjk".
const char* CorpusName(CorpusKind kind);

// The kind of a name CorpusName gives; false when there is none.
bool CorpusFromName(const char* pszName, CorpusKind* pKind);

// A text of the kind, cbSize bytes long in UTF-8 (prose and markup are ASCII),
// without NUL. The same kind and size always give the same text.
std::string MakeCorpusA(CorpusKind kind, std::size_t cbSize);

// The same kind of text as UTF-16, cbSize bytes (cbSize / 2 units) long; a
// surrogate pair is never cut at the end.
std::basic_string<WCHAR> MakeCorpusW(CorpusKind kind, std::size_t cbSize);
