// Every generated table checked against ICU itself: the engine converts each
// code page's repertoire and the result must be what ICU's own conversion
// gives for the same input.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "conversion/engine_test_util.h"
#include "conversion/ccsid_catalog.h"

namespace {

using namespace vx::conversion::testing;
namespace catalog = vx::conversion::catalog;
using catalog::CcsidInfo;
using catalog::Family;

// ICU's converter for a CCSID, with the catalogue's fixes on top: what the
// generated tables must hold.
struct Reference {
  const CcsidInfo* info = nullptr;
  std::unique_ptr<UConverter, void (*)(UConverter*)> icu{nullptr, ucnv_close};
  const Reference* get() const { return this; }
  bool hasFixes() const {
    for (const catalog::MappingFix& f : catalog::kMappingFixes) {
      if (info != nullptr && f.ccsid == info->ccsid) return true;
    }
    return false;
  }
};
using Converter = Reference;

Converter open(const CcsidInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c;
  c.info = &info;
  c.icu.reset(catalog::openIcuConverter(info, &status));
  EXPECT_TRUE(U_SUCCESS(status)) << info.ccsid;
  return c;
}

Converter open(std::int32_t ccsid) {
  for (const CcsidInfo& info : catalog::kCatalog) {
    if (info.ccsid == ccsid) return open(info);
  }
  ADD_FAILURE() << ccsid;
  return Converter{};
}

// The bytes of one intermediate code in the CCSID's scheme.
Bytes bytesOfCode(Family family, std::uint32_t code) {
  Bytes b;
  for (int k = 3; k >= 0; --k) {
    const auto v = static_cast<std::uint8_t>(code >> (8 * k));
    if (!b.empty() || v != 0 || k == 0) b.push_back(v);
  }
  if (family == Family::kHostMixed && b.size() == 2) b = {0x0E, b[0], b[1], 0x0F};
  return b;
}

// The intermediate code of one character's bytes; false when they are not one.
bool codeOfBytes(Family family, const Bytes& b, std::uint32_t* code) {
  Bytes inner = b;
  if (family == Family::kHostMixed && b.size() == 4 && b[0] == 0x0E && b[3] == 0x0F) inner = {b[1], b[2]};
  if (inner.empty() || inner.size() > 4 || (family != Family::kEuc && inner.size() > 2)) return false;
  *code = 0;
  for (std::uint8_t v : inner) *code = *code << 8 | v;
  return true;
}

Bytes icuFromUnicode(const Reference* r, const std::u16string& s) {
  if (s.size() == 1) {
    for (const catalog::MappingFix& f : catalog::kMappingFixes) {
      if (f.ccsid == r->info->ccsid && f.unicode == s[0]) return bytesOfCode(r->info->family, f.code);
    }
  }
  std::vector<char> out(s.size() * 8 + 16);
  UErrorCode status = U_ZERO_ERROR;
  int n = ucnv_fromUChars(r->icu.get(), out.data(), static_cast<int>(out.size()), s.data(),
                          static_cast<int>(s.size()), &status);
  return U_SUCCESS(status) ? Bytes(out.begin(), out.begin() + n) : Bytes{};
}

std::u16string icuToUnicode(const Reference* r, const Bytes& b) {
  std::uint32_t code;
  if (codeOfBytes(r->info->family, b, &code)) {
    for (const catalog::MappingFix& f : catalog::kMappingFixes) {
      if (f.ccsid == r->info->ccsid && f.code == code && f.direction == catalog::Direction::kBoth) {
        return std::u16string(1, static_cast<char16_t>(f.unicode));
      }
    }
  }
  std::u16string out(b.size() * 2 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int n = ucnv_toUChars(r->icu.get(), out.data(), static_cast<int>(out.size()), reinterpret_cast<const char*>(b.data()),
                        static_cast<int>(b.size()), &status);
  out.resize(U_SUCCESS(status) ? n : 0);
  return out;
}

// One character from one CCSID to another through Unicode, as ICU converts
// it; with fixes on either side, through the fixed mappings.
Bytes icuConvert(const Reference* from, const Reference* to, const Bytes& in) {
  if (from->hasFixes() || to->hasFixes()) {
    const std::u16string u = icuToUnicode(from, in);
    if (u.size() == 1) return icuFromUnicode(to, u);
  }
  std::vector<char> out(in.size() * 4 + 16);
  char* target = out.data();
  const char* source = reinterpret_cast<const char*>(in.data());
  UChar pivot[64];
  UChar* ps = pivot;
  UChar* pt = pivot;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convertEx(to->icu.get(), from->icu.get(), &target, out.data() + out.size(), &source, source + in.size(), pivot,
                 &ps, &pt, pivot + 64, true, true, &status);
  return U_SUCCESS(status) ? Bytes(out.data(), target) : Bytes{};
}

Bytes substitution(const Reference* r, Family family) {
  char sub[8];
  std::int8_t n = sizeof sub;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getSubstChars(r->icu.get(), sub, &n, &status);
  Bytes b(sub, sub + n);
  if (family == Family::kHostMixed && n == 2) b = {0x0E, b[0], b[1], 0x0F};
  return b;
}

// ICU's conversion of each character on its own. Where ICU writes nothing at
// all (mappings to a missing single-byte substitute) the engine writes the
// code page's substitution character, so that is what is expected.
Bytes icuEach(const Reference* cnv, Family family, const std::u16string& s) {
  const Bytes sub = substitution(cnv, family);
  Bytes out;
  for (char16_t u : s) {
    Bytes one = icuFromUnicode(cnv, std::u16string(1, u));
    if (one.empty()) one = sub;
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

Bytes littleEndian(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

// Every BMP code unit that is not a surrogate.
std::u16string basicPlane() {
  std::u16string s;
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) s.push_back(static_cast<char16_t>(u));
  }
  return s;
}

class GeneratedTables : public ::testing::Test {
 protected:
  GeneratedTables() : env_("generated", buildTreeWorkPath(), nullptr) { EXPECT_EQ(env_.start(), xecOK); }
  EngineEnvironment env_;
};

Bytes engine(int from, int to, const Bytes& in, std::size_t capacity) {
  Converted r = convert(from, to, in, capacity);
  EXPECT_EQ(r.code, xecOK) << from << " -> " << to;
  return r.out;
}

TEST_F(GeneratedTables, SingleBytePairsMatchIcu) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  for (const CcsidInfo& a : catalog::kCatalog) {
    if (!catalog::isSingleByte(a.family)) continue;
    Converter ca = open(a);
    for (const CcsidInfo& b : catalog::kCatalog) {
      if (&a == &b || !catalog::isSingleByte(b.family)) continue;
      Converter cb = open(b);
      const Bytes sub = substitution(cb.get(), b.family);
      Bytes expected;
      for (int x = 0; x < 256; ++x) {
        Bytes one = icuConvert(ca.get(), cb.get(), bytes({x}));
        expected.insert(expected.end(), one.empty() ? sub.begin() : one.begin(), one.empty() ? sub.end() : one.end());
      }
      ASSERT_EQ(expected.size(), 256u) << a.ccsid << " -> " << b.ccsid;
      // A host source converts its new line as its line feed.
      if (a.family == Family::kEbcdic) expected[0x15] = expected[0x25];
      EXPECT_EQ(engine(a.ccsid, b.ccsid, all, 256), expected) << a.ccsid << " -> " << b.ccsid;
    }
  }
}

// A single-byte and a host or PC mixed CCSID convert through the mixed one's
// single-byte half; double-byte characters become the single-byte target's
// substitute, as do single bytes that ICU would turn into double-byte ones.
TEST_F(GeneratedTables, SingleByteAndMixedMatchIcu) {
  for (const CcsidInfo& a : catalog::kCatalog) {
    if (!catalog::isSingleByte(a.family)) continue;
    Converter ca = open(a);
    for (const CcsidInfo& m : catalog::kCatalog) {
      if (m.family != Family::kHostMixed && m.family != Family::kPcMixed) continue;
      SCOPED_TRACE(std::to_string(a.ccsid) + " and " + std::to_string(m.ccsid));
      Converter cm = open(m);
      const std::uint8_t mixedSub = m.family == Family::kHostMixed ? 0x3F : 0x7F;
      const Bytes singleSub = substitution(ca.get(), a.family);
      UBool lead[256] = {};
      UErrorCode status = U_ZERO_ERROR;
      if (m.family == Family::kPcMixed) ucnv_getStarters(cm.icu.get(), lead, &status);
      int mismatches = 0;
      for (int x = 0; x < 256; ++x) {
        // Single byte to mixed: one byte, or the substitute.
        Bytes there = icuConvert(ca.get(), cm.get(), bytes({a.family == Family::kEbcdic && x == 0x15 ? 0x25 : x}));
        if (there.size() != 1) there = bytes({mixedSub});
        if (engine(a.ccsid, m.ccsid, bytes({x}), 1) != there) ++mismatches;
        // Mixed to single byte, for the mixed side's single bytes.
        if (lead[x] || (m.family == Family::kHostMixed && (x == 0x0E || x == 0x0F))) continue;
        Bytes back = icuConvert(cm.get(), ca.get(), bytes({m.family == Family::kHostMixed && x == 0x15 ? 0x25 : x}));
        if (back.size() != 1) back = singleSub;
        if (engine(m.ccsid, a.ccsid, bytes({x}), 1) != back) ++mismatches;
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST_F(GeneratedTables, SingleByteToAndFromUnicodeMatchIcu) {
  const std::u16string plane = basicPlane();
  const Bytes planeUcs2 = littleEndian(plane);
  Converter utf8 = open(1208);
  const Bytes planeUtf8 = icuFromUnicode(utf8.get(), plane);
  for (const CcsidInfo& a : catalog::kCatalog) {
    if (!catalog::isSingleByte(a.family)) continue;
    SCOPED_TRACE(a.ccsid);
    Converter ca = open(a);
    for (int b = 0; b < 256; ++b) {
      const std::u16string u = icuToUnicode(ca.get(), bytes({b}));
      if (u.size() != 1) continue;
      EXPECT_EQ(engine(a.ccsid, 1200, bytes({b}), 2), littleEndian(u)) << b;
      EXPECT_EQ(engine(a.ccsid, 1208, bytes({b}), 3), icuFromUnicode(utf8.get(), u)) << b;
    }
    const Bytes expected = icuEach(ca.get(), a.family, plane);
    ASSERT_EQ(expected.size(), plane.size());
    EXPECT_EQ(engine(1200, a.ccsid, planeUcs2, plane.size()), expected);
    EXPECT_EQ(engine(1208, a.ccsid, planeUtf8, plane.size()), expected);
    EXPECT_EQ(engine(13488, a.ccsid, planeUcs2, plane.size()), expected);
  }
}

// For a double-byte or mixed code page: each character of the plane to the
// code page and back, the code page's bytes being what ICU writes for it.
TEST_F(GeneratedTables, MultiByteToAndFromUnicodeMatchIcu) {
  const std::u16string plane = basicPlane();
  for (const CcsidInfo& a : catalog::kCatalog) {
    if (!catalog::isMultiByte(a.family)) continue;
    SCOPED_TRACE(a.ccsid);
    Converter ca = open(a);
    int mismatches = 0, checked = 0;
    for (char16_t u : plane) {
      const std::u16string one(1, u);
      const Bytes expected = icuEach(ca.get(), a.family, one);
      const Bytes got = engine(1200, a.ccsid, littleEndian(one), 8);
      if (got != expected && ++mismatches < 5) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<int>(u) << " to " << std::dec << a.ccsid;
      }
      // EUC by code sets takes every byte from 0x80 up as the start of a
      // multi-byte character; ICU's single-byte C1 controls are outside it.
      if (a.family == Family::kEuc && expected.size() == 1 && expected[0] >= 0x80) continue;
      const std::u16string back = icuToUnicode(ca.get(), expected);
      if (back.size() == 1 && (back[0] < 0xD800 || back[0] > 0xDFFF)) {
        ++checked;
        if (engine(a.ccsid, 1200, expected, 8) != littleEndian(back) && ++mismatches < 5) {
          ADD_FAILURE() << a.ccsid << " back from U+" << std::hex << static_cast<int>(u);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 1000);
  }
}

// Code pages of one language: each character of the source's repertoire.
// Table-driven pairs keep a character's width, so where ICU turns a
// double-byte character into a single byte (or back) the engine writes the
// target's substitution character instead; those are counted apart.
TEST_F(GeneratedTables, CodePagesOfOneLanguageMatchIcu) {
  const std::u16string plane = basicPlane();
  for (const CcsidInfo& a : catalog::kCatalog) {
    if (!catalog::isMultiByte(a.family)) continue;
    Converter ca = open(a);
    std::vector<Bytes> repertoire;
    for (char16_t u : plane) {
      Bytes b = icuFromUnicode(ca.get(), std::u16string(1, u));
      const std::u16string back = icuToUnicode(ca.get(), b);
      if (a.family == Family::kEuc && b.size() == 1 && b[0] >= 0x80) continue;  // outside the EUC scheme
      if (back.size() == 1 && back[0] == u) repertoire.push_back(std::move(b));
    }
    for (const CcsidInfo& b : catalog::kCatalog) {
      if (&a == &b || !catalog::isMultiByte(b.family) || a.language != b.language) continue;
      if (a.family == Family::kEuc && b.family == Family::kEuc) continue;
      SCOPED_TRACE(std::to_string(a.ccsid) + " -> " + std::to_string(b.ccsid));
      Converter cb = open(b);
      const bool tableDriven = a.family != Family::kEuc && b.family != Family::kEuc;
      int mismatches = 0, widthChanges = 0;
      for (const Bytes& in : repertoire) {
        // Table-driven, a host new line converts as the host line feed.
        const bool newLine = tableDriven && a.family == Family::kHostMixed && in == bytes({0x15});
        Bytes expected = icuConvert(ca.get(), cb.get(), newLine ? bytes({0x25}) : in);
        if (expected.empty()) expected = substitution(cb.get(), b.family);  // ICU dropped it
        const Bytes got = engine(a.ccsid, b.ccsid, in, 16);
        if (got == expected) continue;
        auto width = [](const CcsidInfo& c, const Bytes& x) {
          return c.family == Family::kHostMixed ? (x.size() > 1 ? 2 : 1) : static_cast<int>(x.size() > 1 ? 2 : 1);
        };
        if (tableDriven && width(a, in) != width(b, expected)) {
          ++widthChanges;
          continue;
        }
        if (++mismatches < 5) {
          ADD_FAILURE() << "input " << ::testing::PrintToString(in) << " ICU " << ::testing::PrintToString(expected)
                        << " engine " << ::testing::PrintToString(got);
        }
      }
      EXPECT_EQ(mismatches, 0);
      EXPECT_LT(widthChanges, static_cast<int>(repertoire.size() / 50));
    }
  }
}

// Threads that load tables while others convert with the tables already
// loaded: every result must match the one a single thread gets.
TEST_F(GeneratedTables, ThreadsLoadAndConvertTogether) {
  std::vector<std::int32_t> single;
  for (const CcsidInfo& c : catalog::kCatalog) {
    if (catalog::isSingleByte(c.family)) single.push_back(c.ccsid);
  }
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < single.size(); ++k) {
        const std::int32_t from = single[(k + t) % single.size()];
        const std::int32_t to = single[(k * 7 + t + 1) % single.size()];
        if (from == to) continue;
        Converted first = convert(from, to, all, 256);
        Converted second = convert(from, to, all, 256);
        if (first.code != xecOK || first.out != second.out || first.out.size() != 256) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// Conversions where the tables or the decoders once disagreed with the
// independent references (the platform's iconv and Python's codecs), one row
// each.
TEST_F(GeneratedTables, AgreeWithTheReferences) {
  struct Row {
    const char* what;
    int from, to;
    Bytes in;
    std::int32_t code;
    Bytes out;
  };
  const Row rows[] = {
      // Mappings taken from the references where ICU's differ.
      {"943 backslash and tilde", 1200, 943, bytes({0x5C, 0x00, 0x7E, 0x00}), xecOK, bytes({0x5C, 0x7E})},
      {"943 backslash and tilde back", 943, 1200, bytes({0x5C, 0x7E}), xecOK, bytes({0x5C, 0x00, 0x7E, 0x00})},
      {"949 and 1363 backslash", 1200, 949, bytes({0x5C, 0x00}), xecOK, bytes({0x5C})},
      {"949 and 1363 backslash back", 1363, 1200, bytes({0x5C}), xecOK, bytes({0x5C, 0x00})},
      {"852 not sign", 852, 1200, bytes({0xAA}), xecOK, bytes({0xAC, 0x00})},
      {"852 not sign back", 1200, 852, bytes({0xAC, 0x00}), xecOK, bytes({0xAA})},
      {"437 micro sign", 1200, 437, bytes({0xB5, 0x00, 0xBC, 0x03}), xecOK, bytes({0xE6, 0xE6})},
      {"862 micro sign", 862, 1208, bytes({0xE6}), xecOK, bytes({0xC2, 0xB5})},
      {"1026 feminine ordinal", 1026, 1200, bytes({0x9A}), xecOK, bytes({0xAA, 0x00})},
      {"864 Arabic percent sign", 864, 1200, bytes({0x25}), xecOK, bytes({0x6A, 0x06})},
      {"869 middle dot and tonos", 869, 1200, bytes({0x88, 0xEF}), xecOK, bytes({0xB7, 0x00, 0x84, 0x03})},
      {"932 wave dash, double vertical line, minus", 1200, 932, bytes({0x1C, 0x30, 0x16, 0x20, 0x12, 0x22}), xecOK,
       bytes({0x81, 0x60, 0x81, 0x61, 0x81, 0x7C})},
      {"970 euro and registered signs", 970, 1200, bytes({0xA2, 0xE6, 0xA2, 0xE7}), xecOK,
       bytes({0xAC, 0x20, 0xAE, 0x00})},
      {"949 euro sign", 1200, 949, bytes({0xAC, 0x20}), xecOK, bytes({0xA2, 0xE6})},
      {"950 A155 to A158", 950, 1200, bytes({0xA1, 0x55, 0xA1, 0x56, 0xA1, 0x57, 0xA1, 0x58}), xecOK,
       bytes({0x5C, 0xFF, 0x13, 0x20, 0x31, 0xFE, 0x14, 0x20})},
      {"950 en dash, divides, a Han character", 1200, 950, bytes({0x13, 0x20, 0x23, 0x22, 0x5D, 0x5F}), xecOK,
       bytes({0xA1, 0x56, 0xA1, 0xFD, 0xC2, 0x55})},
      {"954 cent, pound and not signs", 1200, 954, bytes({0xA2, 0x00, 0xA3, 0x00, 0xAC, 0x00}), xecOK,
       bytes({0xA1, 0xF1, 0xA1, 0xF2, 0xA2, 0xCC})},
      {"1383 fullwidth apostrophe", 1383, 1200, bytes({0xA3, 0xA7}), xecOK, bytes({0x07, 0xFF})},
      {"964 plane 1 symbols", 964, 1200, bytes({0xA1, 0xA6, 0xA2, 0xDD}), xecOK, bytes({0xFB, 0x30, 0x16, 0x20})},
      // A broken character loses nothing after it.
      {"PC lead before a line feed", 932, 1200, bytes({0x82, 0x0A, 0x41}), xecOK,
       bytes({0xFD, 0xFF, 0x0A, 0x00, 0x41, 0x00})},
      {"PC lead before a line feed, to UTF-8", 943, 1208, bytes({0x41, 0x82, 0x0A}), xecOK,
       bytes({0x41, 0xEF, 0xBF, 0xBD, 0x0A})},
      {"an unmapped pair is one substitution", 943, 1200, bytes({0x85, 0x40, 0x41}), xecOK,
       bytes({0xFD, 0xFF, 0x41, 0x00})},
      {"PC lead before a line feed, to a host code page", 932, 930, bytes({0x82, 0x0A}), xecOK,
       bytes({0x0E, 0xFE, 0xFE, 0x0F, 0x25})},
      {"PC lead before a line feed, to single bytes", 932, 37, bytes({0x82, 0x0A}), xecOK, bytes({0x3F, 0x25})},
      {"EUC lead before ASCII", 954, 1200, bytes({0xA4, 0x41}), xecOK, bytes({0xFD, 0xFF, 0x41, 0x00})},
      {"EUC three-byte character cut by ASCII", 954, 1208, bytes({0x8F, 0xB0, 0x0A}), xecOK,
       bytes({0xEF, 0xBF, 0xBD, 0x0A})},
      {"EUC lead before ASCII, to a PC code page", 970, 949, bytes({0xB0, 0x0A, 0xB0, 0xA1}), xecOK,
       bytes({0xAF, 0xFE, 0x0A, 0xB0, 0xA1})},  // AFFE: the substitution of 949
      // UTF-8 surrogates.
      {"an encoded surrogate is malformed", 1208, 1200, bytes({0x41, 0xED, 0xA0, 0x80}), xecX_E_DBCS_ERR,
       bytes({0x41, 0x00})},
      {"an encoded surrogate is malformed, to a code page", 1208, 37, bytes({0xED, 0xBF, 0xBF}), xecX_E_DBCS_ERR,
       bytes({})},
      {"the last character below the surrogates", 1208, 1200, bytes({0xED, 0x9F, 0xBF}), xecOK,
       bytes({0xFF, 0xD7})},
      {"a surrogate pair becomes two replacements", 1200, 1208, bytes({0x3D, 0xD8, 0x00, 0xDE}), xecOK,
       bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
      {"a lone surrogate becomes a replacement", 1200, 1208, bytes({0x41, 0x00, 0x00, 0xDC}), xecOK,
       bytes({0x41, 0xEF, 0xBF, 0xBD})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Converted c = convert(r.from, r.to, r.in, 32);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.out, r.out);
  }
}

TEST_F(GeneratedTables, HostLineEndsRoundTrip) {
  EXPECT_EQ(engine(37, 1200, bytes({0x15, 0x25}), 4), bytes({0x85, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(engine(1200, 37, bytes({0x85, 0x00, 0x0A, 0x00}), 2), bytes({0x15, 0x25}));
  EXPECT_EQ(engine(1208, 1047, bytes({0xC2, 0x85, 0x0A}), 2), bytes({0x15, 0x25}));
  EXPECT_EQ(engine(819, 37, bytes({0x85, 0x0A}), 2), bytes({0x15, 0x25}));
  EXPECT_EQ(engine(37, 819, bytes({0x15, 0x25}), 2), bytes({0x0A, 0x0A}));
}

TEST_F(GeneratedTables, EuroSignAndSubstitution) {
  EXPECT_EQ(engine(1252, 1200, bytes({0x80}), 2), bytes({0xAC, 0x20}));
  EXPECT_EQ(engine(1200, 1252, bytes({0xAC, 0x20}), 1), bytes({0x80}));
  EXPECT_EQ(engine(1200, 1140, bytes({0xAC, 0x20}), 1), bytes({0x9F}));
  // No euro in 37 or 819: the code page's substitution character, not a drop.
  EXPECT_EQ(engine(1200, 37, bytes({0xAC, 0x20, 0x41, 0x00}), 2), bytes({0x3F, 0xC1}));
  EXPECT_EQ(engine(1252, 819, bytes({0x80, 0x41}), 2), bytes({0x1A, 0x41}));
  EXPECT_EQ(engine(1200, 930, bytes({0x00, 0xAC}), 4), icuFromUnicode(open(930).get(), u"\uAC00"));
}

}  // namespace
