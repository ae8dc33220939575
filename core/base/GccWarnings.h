#pragma once
// GCC 12 at -O3 warns of copies out of bounds inside the standard library's
// own string and vector code, on paths that cannot run: where a string is
// built with operator+ onto a temporary ("T" + std::to_string(n)) or moved
// out of such a sum, or a few bytes are appended to a small vector, its
// range analysis of the inlined copy loses the sizes the library has
// already checked and reports lengths beyond any object. The code is
// right; the warning is a known fault of that compiler. It comes under
// whichever of three names checks the copy first (-Warray-bounds,
// -Wstringop-overflow, -Wrestrict): silencing one brings the next.
//
// A function that trips it is wrapped:
//
//   DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
//   std::string Name(int n) { return "T" + std::to_string(n); }
//   DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END
//
// The three are silenced for that function alone and only under GCC 12;
// every other function, and every other compiler, still reports them.

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN                                                                       \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")                                  \
      _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
#define DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END
#endif
