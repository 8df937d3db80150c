// What the vector code may use: SSE2 where the compiler targets it, AVX2
// compiled by function for a runtime choice, and the attributes such code
// needs.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TOBRIN_HAVE_SSE2 1
#include <emmintrin.h>
#endif

// AVX2 functions carry the target attribute, so that the program still runs
// on a processor without AVX2 as long as it does not call them there.
#if defined(TOBRIN_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__)) &&                      \
    (defined(__x86_64__) || defined(__i386__))
#define TOBRIN_HAVE_AVX2 1
#include <immintrin.h>
#define TOBRIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif

// Forced inline, so that a helper becomes part of the function of the width
// it was made for (an AVX2 one included).
#if defined(__GNUC__) || defined(__clang__)
#define TOBRIN_INLINE inline __attribute__((always_inline))
#else
#define TOBRIN_INLINE inline
#endif

// For functions that read whole aligned vectors, which may extend past the
// terminator but never into another page: the address sanitizer is told so.
#if defined(__clang__) || defined(__GNUC__)
#define TOBRIN_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define TOBRIN_NO_ASAN
#endif
