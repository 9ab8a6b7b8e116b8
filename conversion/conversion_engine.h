// The coded-character-set conversion engine: turns a byte string in one CCSID
// into another. It learns the CCSIDs from the control file "CCSID.TBL" when
// common services start and converts with table files that it loads on first
// use and keeps until common services stop.
//
// Conversions between single-byte, double-byte and mixed code pages of the
// host, PC and EUC-by-ranges schemes are table-driven; conversions that
// involve UCS-2, UTF-8 or EUC-by-code-sets go through the Unicode converters
// (unicode_converters.h).
//
// Thread-safety: xvx_xcsConvertString may be called from any thread once
// common services are started; table loading is serialised under support
// lock 1 and loaded tables never move.
#pragma once

#include <cstdint>

// Return codes of the engine.
inline constexpr std::int32_t xecOK = 0;
inline constexpr std::int32_t xecX_I_SAME_CODEPAGE = 0x00806181;
inline constexpr std::int32_t xecX_W_INVALID_LEN = 0x10806055;
// xecS_E_NONE (0x20006037, storage not available) comes from common_services.h.
inline constexpr std::int32_t xecX_E_CONV_NOT_SUP = 0x20006047;
inline constexpr std::int32_t xecX_E_DBCS_ERR = 0x20006048;
inline constexpr std::int32_t xecX_E_FROM_CCSID = 0x20006050;
inline constexpr std::int32_t xecX_E_TO_CCSID = 0x20006053;
inline constexpr std::int32_t xecC_E_NOT_INITIALISED = 0x20806058;
inline constexpr std::int32_t xecX_S_CONTROL_FILE_ERROR = 0x40806106;

// Converts `inLength` bytes at `in` from CCSID `fromCcsid` to `toCcsid` (0
// means the source CCSID) into `out`, whose capacity is *outLength on entry.
// `in` and `out` may be the same buffer. `options` is unused (callers pass 0).
// On return *outLength is the number of bytes produced; when the output
// filled before the input was consumed the rest of the output is padded with
// 0x00, *outLength is the capacity and the result is xecX_W_INVALID_LEN.
// Returns xecOK or one of the codes above; after a failure the output
// written so far stays and *outLength counts it, also when `in` and `out`
// overlap; a call refused before converting (not started, a negative length,
// a missing buffer) sets *outLength to 0.
// Broken input: a lead byte followed by a byte that cannot trail it becomes
// one substitution and the byte after it converts as itself; malformed UTF-8
// (over-long forms, encoded surrogates, four-byte forms) fails with
// xecX_E_DBCS_ERR. A UCS-2 surrogate code unit converts to UTF-8 as U+FFFD.
// REQUIRES: in has inLength readable bytes, out has *outLength writable ones.
std::int32_t xvx_xcsConvertString(std::int32_t fromCcsid, std::int32_t toCcsid, const void* in,
                                  std::int32_t inLength, void* out, std::int32_t* outLength,
                                  std::int32_t options);

// Starts the engine: system code page, conversion path, control file.
// Called by the common-services start as its last step. Returns xecOK,
// xecC_E_NOT_INITIALISED without a control block, xecS_E_NONE, or
// xecX_S_CONTROL_FILE_ERROR when "CCSID.TBL" cannot be opened.
std::int32_t xvx_xxxInitialize();

// Releases the directory, the range and EUC tables and every cached table.
// Called by the common-services stop. Returns 0.
std::int32_t xvx_xxxTerminate();

namespace vx::conversion {

// Joins the engine to the common services' start and stop. Call before
// xvxInitCommonServices; calling again changes nothing.
void installEngine();

// Where the engine looks for "CCSID.TBL" and the table files: the registry
// value "WorkPath" under "Software\Corvane\Vexor\CurrentVersion" with
// "/conv/table" appended (or "/share/vxauto200/conv/table" when only that
// holds a control file, so that an install prefix works as the work path). `fallback` (may be null) is used instead when the
// registry has no such value; tests point it at the build tree.
void setConversionPathFallback(const char* directory);

}  // namespace vx::conversion
