// The system code page: the code page that text without a named character set
// is taken to be in. Determined once when the conversion engine starts and
// kept in the common-services control block.
//
// On this platform the console code page is the locale's character set mapped
// to its code page number; when the locale gives none the machine-wide
// registry value "OEMCP" is read, and without it the code page is 1252 and a
// symptom report says so.
//
// Thread-safety: every function may be called from any thread; the registry
// reader is meant to be set once, before common services start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::support {

// Reads machine-wide registry value `value` under key `key` as text into `out`
// (at most `capacity` bytes including a terminator). Returns 0 on success,
// else the registry's error code (2 when the key or value does not exist).
using MachineRegistryReader = std::int32_t (*)(const char* key, const char* value, char* out,
                                               std::size_t capacity);

// Replaces the registry stand-in as the source of machine-wide values (tests
// use it to isolate themselves from the machine's registry). nullptr returns
// to the registry stand-in.
void setMachineRegistryReader(MachineRegistryReader reader);

// Reads through the installed reader, else from HKEY_LOCAL_MACHINE of the
// registry stand-in. Returns 0 or the error code (2 when the key or value does
// not exist). `out` is always terminated when capacity > 0.
std::int32_t readMachineRegistry(const char* key, const char* value, char* out, std::size_t capacity);

// Code page number of a C-library character-set name ("UTF-8" gives 1208,
// "ISO-8859-1" 819, "ANSI_X3.4-1968" 367); 0 for an unknown or empty name.
// Names compare without regard to case, '-' and '_'.
std::int32_t codePageOfCodeset(std::string_view codeset);

// Overrides the locale's character set for tests; nullptr restores the real one.
void setCodesetForTesting(const char* codeset);

}  // namespace vx::support

// Returns the system code page: the locale's code page when known, else the
// registry value "OEMCP" (its leading decimal digits; 0 when there are none),
// else 1252 after a symptom report for "ObtainSystemCp". Never fails.
std::int32_t ObtainSystemCP();
