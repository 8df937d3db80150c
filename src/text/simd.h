// What the vectorised code may use on the compiler and processor it is built
// for, said once for every file that has vector loops:
//
// - TOBRIN_HAVE_SSE2: SSE2 is there on every processor the build runs on
//   (x86-64, or 32-bit x86 built for it); <emmintrin.h> is included.
// - TOBRIN_HAVE_AVX2: the compiler can build AVX2 code for functions marked
//   TOBRIN_TARGET_AVX2 (GCC and Clang on x86); <immintrin.h> is included.
//   The processor may still lack it: such a function runs only after
//   __builtin_cpu_supports("avx2") said yes, and the rest of the file is
//   built for the base instruction set.
// - TOBRIN_INLINE: forced inline, so that a helper becomes part of each
//   function that calls it, built for that function's instruction set (the
//   AVX2 one included).
// - TOBRIN_NO_ASAN: for functions that read whole aligned vectors, which may
//   extend past the terminator but never into another page; the address
//   sanitizer is told so.
// - TOBRIN_OPAQUE(v): hides the vector v's value from the optimiser, which
//   would otherwise build a constant anew inside a loop instead of keeping it
//   in a register.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TOBRIN_HAVE_SSE2 1
#include <emmintrin.h>
#endif

#if defined(TOBRIN_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__)) &&                      \
    (defined(__x86_64__) || defined(__i386__))
#define TOBRIN_HAVE_AVX2 1
#include <immintrin.h>
#define TOBRIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TOBRIN_INLINE inline __attribute__((always_inline))
#define TOBRIN_NO_ASAN __attribute__((no_sanitize("address")))
#define TOBRIN_OPAQUE(v) __asm__("" : "+x"(v))
#else
#define TOBRIN_INLINE inline
#define TOBRIN_NO_ASAN
#define TOBRIN_OPAQUE(v) (void)0
#endif
