// The coded character sets the conversion tables are generated for, shared
// by the generator and the tests that check the tables against ICU.
//
// Each mixed or EUC CCSID gives its single-byte and double-byte halves code
// page numbers of their own (20000 + CCSID and 40000 + CCSID): a table file
// is named by its two code pages only, so two CCSIDs whose halves differ in
// even one character must never share a name.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>

namespace vx::tools {

enum class Family { kEbcdic, kPc, kHostMixed, kPcMixed, kEuc, kUcs2, kUtf8 };

struct CcsidInfo {
  std::int32_t ccsid;
  std::int32_t icuCcsid;  // the CCSID whose ICU converter the tables carry (0: Unicode)
  Family family;
  int language;  // double-byte and mixed CCSIDs of one language convert among themselves
};

inline constexpr int kJapanese = 1, kKorean = 2, kSimplifiedChinese = 3, kTraditionalChinese = 4;

// ICU's converters for CCSIDs 1250 to 1258 predate the euro sign; CCSIDs
// 5346-5354 and 9447-9449 carry the same code pages with it.
inline constexpr CcsidInfo kCatalog[] = {
    {37, 37, Family::kEbcdic, 0},       {273, 273, Family::kEbcdic, 0},
    {277, 277, Family::kEbcdic, 0},     {278, 278, Family::kEbcdic, 0},
    {280, 280, Family::kEbcdic, 0},     {284, 284, Family::kEbcdic, 0},
    {285, 285, Family::kEbcdic, 0},     {290, 290, Family::kEbcdic, 0},
    {297, 297, Family::kEbcdic, 0},     {420, 420, Family::kEbcdic, 0},
    {424, 424, Family::kEbcdic, 0},     {500, 500, Family::kEbcdic, 0},
    {838, 838, Family::kEbcdic, 0},     {870, 870, Family::kEbcdic, 0},
    {871, 871, Family::kEbcdic, 0},     {875, 875, Family::kEbcdic, 0},
    {1025, 1025, Family::kEbcdic, 0},   {1026, 1026, Family::kEbcdic, 0},
    {1047, 1047, Family::kEbcdic, 0},   {1140, 1140, Family::kEbcdic, 0},
    {1141, 1141, Family::kEbcdic, 0},   {1142, 1142, Family::kEbcdic, 0},
    {1143, 1143, Family::kEbcdic, 0},   {1144, 1144, Family::kEbcdic, 0},
    {1145, 1145, Family::kEbcdic, 0},   {1146, 1146, Family::kEbcdic, 0},
    {1147, 1147, Family::kEbcdic, 0},   {1148, 1148, Family::kEbcdic, 0},
    {1149, 1149, Family::kEbcdic, 0},
    {367, 367, Family::kPc, 0},                  {437, 437, Family::kPc, 0},
    {819, 819, Family::kPc, 0},                {850, 850, Family::kPc, 0},
    {852, 852, Family::kPc, 0},         {855, 855, Family::kPc, 0},
    {857, 857, Family::kPc, 0},         {858, 858, Family::kPc, 0},
    {862, 862, Family::kPc, 0},         {864, 864, Family::kPc, 0},
    {866, 866, Family::kPc, 0},         {869, 869, Family::kPc, 0},
    {912, 912, Family::kPc, 0},         {913, 913, Family::kPc, 0},
    {915, 915, Family::kPc, 0},         {923, 923, Family::kPc, 0},
    {1250, 5346, Family::kPc, 0},       {1251, 5347, Family::kPc, 0},
    {1252, 5348, Family::kPc, 0},       {1253, 5349, Family::kPc, 0},
    {1254, 5350, Family::kPc, 0},       {1255, 9447, Family::kPc, 0},
    {1256, 9448, Family::kPc, 0},       {1257, 9449, Family::kPc, 0},
    {1258, 5354, Family::kPc, 0},
    {930, 930, Family::kHostMixed, kJapanese},
    {939, 939, Family::kHostMixed, kJapanese},
    {1390, 1390, Family::kHostMixed, kJapanese},
    {1399, 1399, Family::kHostMixed, kJapanese},
    {932, 942, Family::kPcMixed, kJapanese},
    {943, 943, Family::kPcMixed, kJapanese},
    {954, 954, Family::kEuc, kJapanese},
    {933, 933, Family::kHostMixed, kKorean},
    {949, 949, Family::kPcMixed, kKorean},
    {970, 970, Family::kEuc, kKorean},
    {935, 935, Family::kHostMixed, kSimplifiedChinese},
    {1386, 1386, Family::kPcMixed, kSimplifiedChinese},
    {1383, 1383, Family::kEuc, kSimplifiedChinese},
    {937, 937, Family::kHostMixed, kTraditionalChinese},
    {950, 950, Family::kPcMixed, kTraditionalChinese},
    {964, 964, Family::kEuc, kTraditionalChinese},
    {1200, 0, Family::kUcs2, 0},
    {13488, 0, Family::kUcs2, 0},
    {1208, 0, Family::kUtf8, 0},
};

inline constexpr std::int32_t kUnicodeBase = 1200;

inline bool isSingleByte(Family f) { return f == Family::kEbcdic || f == Family::kPc; }
inline bool isMultiByte(Family f) { return f == Family::kHostMixed || f == Family::kPcMixed || f == Family::kEuc; }
inline std::int32_t sbcsPart(const CcsidInfo& c) { return isSingleByte(c.family) ? c.ccsid : 20000 + c.ccsid; }
inline std::int32_t dbcsPart(const CcsidInfo& c) { return 40000 + c.ccsid; }

// Opens the ICU converter for `c`; UCS-2 here is little-endian.
inline UConverter* openIcuConverter(const CcsidInfo& c, UErrorCode* status) {
  if (c.family == Family::kUcs2) return ucnv_open("UTF-16LE", status);
  if (c.family == Family::kUtf8) return ucnv_open("UTF-8", status);
  return ucnv_openCCSID(c.icuCcsid, UCNV_IBM, status);
}

}  // namespace vx::tools
