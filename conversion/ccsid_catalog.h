// The coded character sets the conversion tables are generated for: which
// ICU converter carries each CCSID, and the few mappings in which the tables
// follow the independent references (the C library's iconv and Python's
// codecs, which agree on them) rather than ICU. The table generator
// (tools/conv_table_generator.cpp) builds the tables from this, and the tests
// that check the tables against ICU read it to know what to expect. Plain
// constant data; including it needs ICU's headers (openIcuConverter).
//
// Each mixed or EUC CCSID gives its single-byte and double-byte halves code
// page numbers of their own (20000 + CCSID and 40000 + CCSID): a table file
// is named by its two code pages only, so two CCSIDs whose halves differ in
// even one character must never share a name.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>

namespace vx::conversion::catalog {

enum class Family { kEbcdic, kPc, kHostMixed, kPcMixed, kEuc, kUcs2, kUtf8 };

struct CcsidInfo {
  std::int32_t ccsid;
  std::int32_t icuCcsid;  // the CCSID whose ICU converter the tables carry (0: Unicode)
  Family family;
  int language;  // double-byte and mixed CCSIDs of one language convert among themselves
};

// Where ICU offers several converters for a CCSID, the one taken is the one
// whose mappings the references share; without an entry here ICU's standard
// converter of the CCSID is used.
struct ConverterChoice {
  std::int32_t ccsid;
  const char* icuName;
  const char* reason;
};

inline constexpr ConverterChoice kConverterChoices[] = {
    {943, "cp943c",
     "the default 943 converter maps 0x5C to YEN SIGN and 0x7E to OVERLINE, so backslash and tilde cannot be "
     "written; this one maps them to themselves, as every reference does"},
    {949, "cp949c",
     "the default 949 converter maps 0x5C to WON SIGN and writes backslash as 0x82; this one maps 0x5C to "
     "backslash, as the references do, and is the same elsewhere"},
    {1363, "cp1363",
     "the default 1363 converter maps 0x5C to WON SIGN; this one maps it to backslash, as the references do"},
    {950, "Big5",
     "the standard 950 converter has the block A154-A158 shifted by one and lacks U+2013, U+2223 and U+5F5D; this "
     "one agrees with both references there"},
};

// A mapping in which the tables differ from the chosen ICU converter.
// kBoth: `code` decodes to `unicode` and `unicode` encodes to `code`; what
// ICU decoded `code` to still encodes to it. kFromUnicode: only the encoding
// is added, the decoding stays ICU's. Codes are the engine's intermediate
// codes: the byte, the pair (lead << 8 | trail), or the EUC bytes
// right-aligned.
enum class Direction { kBoth, kFromUnicode };

struct MappingFix {
  std::int32_t ccsid;
  std::uint32_t code;
  std::uint16_t unicode;
  Direction direction;
  const char* reason;
};

inline constexpr MappingFix kMappingFixes[] = {
    {437, 0xE6, 0x00B5, Direction::kBoth, "MICRO SIGN; ICU has GREEK SMALL LETTER MU only"},
    {862, 0xE6, 0x00B5, Direction::kBoth, "MICRO SIGN; ICU has GREEK SMALL LETTER MU only"},
    {852, 0xAA, 0x00AC, Direction::kBoth, "NOT SIGN; ICU's 852 leaves 0xAA unmapped"},
    {424, 0xB3, 0x00B7, Direction::kBoth, "MIDDLE DOT; ICU has BULLET"},
    {424, 0xBC, 0x00AF, Direction::kBoth, "MACRON; ICU has OVERLINE"},
    {864, 0x25, 0x066A, Direction::kBoth, "ARABIC PERCENT SIGN; ICU has the Latin one"},
    {864, 0xD7, 0xFEC1, Direction::kBoth, "ARABIC LETTER TAH ISOLATED FORM; ICU has the initial form"},
    {864, 0xD8, 0xFEC5, Direction::kBoth, "ARABIC LETTER ZAH ISOLATED FORM; ICU has the initial form"},
    {864, 0xF1, 0x0651, Direction::kBoth, "ARABIC SHADDA; ICU has its medial presentation form"},
    {869, 0x88, 0x00B7, Direction::kBoth, "MIDDLE DOT; ICU has GREEK ANO TELEIA"},
    {869, 0xEF, 0x0384, Direction::kBoth, "GREEK TONOS; ICU has ACUTE ACCENT"},
    {1026, 0x9A, 0x00AA, Direction::kBoth, "FEMININE ORDINAL INDICATOR; ICU puts the Turkish lira sign here"},
    {932, 0x8160, 0x301C, Direction::kFromUnicode, "WAVE DASH, written as the references write it"},
    {932, 0x8161, 0x2016, Direction::kFromUnicode, "DOUBLE VERTICAL LINE, written as the references write it"},
    {932, 0x817C, 0x2212, Direction::kFromUnicode, "MINUS SIGN, written as the references write it"},
    {949, 0xA2E6, 0x20AC, Direction::kBoth, "EURO SIGN of KS X 1001:1998, missing from ICU's table"},
    {949, 0xA2E7, 0x00AE, Direction::kBoth, "REGISTERED SIGN of KS X 1001:1998, missing from ICU's table"},
    {970, 0xA2E6, 0x20AC, Direction::kBoth, "EURO SIGN of KS X 1001:1998, missing from ICU's table"},
    {970, 0xA2E7, 0x00AE, Direction::kBoth, "REGISTERED SIGN of KS X 1001:1998, missing from ICU's table"},
    {954, 0xA1F1, 0x00A2, Direction::kFromUnicode, "CENT SIGN; ICU writes 8E E0, which no EUC-JP decoder takes"},
    {954, 0xA1F2, 0x00A3, Direction::kFromUnicode, "POUND SIGN; ICU writes 8E E1, which no EUC-JP decoder takes"},
    {954, 0xA2CC, 0x00AC, Direction::kFromUnicode, "NOT SIGN; ICU writes 8E E2, which no EUC-JP decoder takes"},
    {1383, 0xA3A7, 0xFF07, Direction::kBoth, "FULLWIDTH APOSTROPHE; ICU has ACUTE ACCENT"},
    // Plane 1 of CNS 11643 as the references map it.
    {964, 0xA1A6, 0x30FB, Direction::kBoth, "KATAKANA MIDDLE DOT; ICU has HYPHENATION POINT"},
    {964, 0xA1B9, 0x2013, Direction::kBoth, "EN DASH; ICU has a small em dash"},
    {964, 0xA1EA, 0x2032, Direction::kBoth, "PRIME; ICU swaps it with REVERSED PRIME"},
    {964, 0xA1EB, 0x2035, Direction::kBoth, "REVERSED PRIME; ICU swaps it with PRIME"},
    {964, 0xA2C2, 0xFE66, Direction::kBoth, "SMALL EQUALS SIGN; ICU swaps it with SMALL GREATER-THAN SIGN"},
    {964, 0xA2C3, 0xFE65, Direction::kBoth, "SMALL GREATER-THAN SIGN; ICU swaps it with SMALL EQUALS SIGN"},
    {964, 0xA2D3, 0x2641, Direction::kBoth, "EARTH; ICU has CIRCLED PLUS"},
    {964, 0xA2D4, 0x2609, Direction::kBoth, "SUN; ICU has CIRCLED DOT OPERATOR"},
    {964, 0xA2DD, 0x2016, Direction::kBoth, "DOUBLE VERTICAL LINE; ICU has PARALLEL TO"},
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
    {1363, 1363, Family::kPcMixed, kKorean},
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

// Opens the ICU converter for `c`: the chosen one, else ICU's standard
// converter of its CCSID; UCS-2 here is little-endian. A chosen converter
// takes the substitution characters of the standard one, so that the choice
// changes mappings only.
inline UConverter* openIcuConverter(const CcsidInfo& c, UErrorCode* status) {
  if (c.family == Family::kUcs2) return ucnv_open("UTF-16LE", status);
  if (c.family == Family::kUtf8) return ucnv_open("UTF-8", status);
  UConverter* standard = ucnv_openCCSID(c.icuCcsid, UCNV_IBM, status);
  for (const ConverterChoice& choice : kConverterChoices) {
    if (choice.ccsid != c.ccsid || U_FAILURE(*status)) continue;
    char sub[8];
    std::int8_t length = sizeof sub;
    ucnv_getSubstChars(standard, sub, &length, status);
    ucnv_close(standard);
    UConverter* chosen = ucnv_open(choice.icuName, status);
    if (U_SUCCESS(*status)) ucnv_setSubstChars(chosen, sub, length, status);
    return chosen;
  }
  return standard;
}

}  // namespace vx::conversion::catalog
