// The two standard calls that convert between 16-bit text and the bytes of a
// code page, for the code pages of this runtime: CP_ACP (the ANSI code page,
// see bstr.h: every byte has exactly one character) and CP_UTF8.
//
// They follow the standard contract: with a zero output size they return the
// size needed; otherwise they write at most that many units and return how
// many they wrote, or 0 when the output is too small (nothing useful is
// written then). A source length of -1 means "up to and including the NUL".
// Characters the ANSI code page lacks become '?' (the default character).
//
// Thread-safety: pure functions.
#pragma once

#include "platform/runtime/bstr.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Returns the number of 16-bit units written (or needed), 0 on failure: an
// unknown code page, a null source, a negative length other than -1, or an
// output too small.
INT MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, INT sourceLength, OLECHAR* out,
                        INT outLength);

// Returns the number of bytes written (or needed), 0 on failure as above.
// `defaultChar` and `usedDefaultChar` are honoured for CP_ACP only (nullptr:
// '?', not reported).
INT WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source, INT sourceLength, LPSTR out,
                        INT outLength, LPCSTR defaultChar, BOOL* usedDefaultChar);

#endif  // _WIN32
