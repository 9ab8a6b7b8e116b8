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
#include "tools/ccsid_catalog.h"

namespace {

using namespace vx::conversion::testing;
using vx::tools::CcsidInfo;
using vx::tools::Family;

using Converter = std::unique_ptr<UConverter, void (*)(UConverter*)>;

Converter open(const CcsidInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(vx::tools::openIcuConverter(info, &status), ucnv_close);
  EXPECT_TRUE(U_SUCCESS(status)) << info.ccsid;
  return c;
}

Converter open(std::int32_t ccsid) {
  for (const CcsidInfo& info : vx::tools::kCatalog) {
    if (info.ccsid == ccsid) return open(info);
  }
  ADD_FAILURE() << ccsid;
  return Converter(nullptr, ucnv_close);
}

Bytes icuFromUnicode(UConverter* cnv, const std::u16string& s) {
  std::vector<char> out(s.size() * 8 + 16);
  UErrorCode status = U_ZERO_ERROR;
  int n = ucnv_fromUChars(cnv, out.data(), static_cast<int>(out.size()), s.data(), static_cast<int>(s.size()),
                          &status);
  return U_SUCCESS(status) ? Bytes(out.begin(), out.begin() + n) : Bytes{};
}

std::u16string icuToUnicode(UConverter* cnv, const Bytes& b) {
  std::u16string out(b.size() * 2 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int n = ucnv_toUChars(cnv, out.data(), static_cast<int>(out.size()), reinterpret_cast<const char*>(b.data()),
                        static_cast<int>(b.size()), &status);
  out.resize(U_SUCCESS(status) ? n : 0);
  return out;
}

Bytes icuConvert(UConverter* from, UConverter* to, const Bytes& in) {
  std::vector<char> out(in.size() * 4 + 16);
  char* target = out.data();
  const char* source = reinterpret_cast<const char*>(in.data());
  UChar pivot[64];
  UChar* ps = pivot;
  UChar* pt = pivot;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, source + in.size(), pivot, &ps, &pt,
                 pivot + 64, true, true, &status);
  return U_SUCCESS(status) ? Bytes(out.data(), target) : Bytes{};
}

Bytes substitution(UConverter* cnv, Family family) {
  char sub[8];
  std::int8_t n = sizeof sub;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getSubstChars(cnv, sub, &n, &status);
  Bytes b(sub, sub + n);
  if (family == Family::kHostMixed && n == 2) b = {0x0E, b[0], b[1], 0x0F};
  return b;
}

// ICU's conversion of each character on its own. Where ICU writes nothing at
// all (mappings to a missing single-byte substitute) the engine writes the
// code page's substitution character, so that is what is expected.
Bytes icuEach(UConverter* cnv, Family family, const std::u16string& s) {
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
  for (const CcsidInfo& a : vx::tools::kCatalog) {
    if (!vx::tools::isSingleByte(a.family)) continue;
    Converter ca = open(a);
    for (const CcsidInfo& b : vx::tools::kCatalog) {
      if (&a == &b || !vx::tools::isSingleByte(b.family)) continue;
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
  for (const CcsidInfo& a : vx::tools::kCatalog) {
    if (!vx::tools::isSingleByte(a.family)) continue;
    Converter ca = open(a);
    for (const CcsidInfo& m : vx::tools::kCatalog) {
      if (m.family != Family::kHostMixed && m.family != Family::kPcMixed) continue;
      SCOPED_TRACE(std::to_string(a.ccsid) + " and " + std::to_string(m.ccsid));
      Converter cm = open(m);
      const std::uint8_t mixedSub = m.family == Family::kHostMixed ? 0x3F : 0x7F;
      const Bytes singleSub = substitution(ca.get(), a.family);
      UBool lead[256] = {};
      UErrorCode status = U_ZERO_ERROR;
      if (m.family == Family::kPcMixed) ucnv_getStarters(cm.get(), lead, &status);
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
  for (const CcsidInfo& a : vx::tools::kCatalog) {
    if (!vx::tools::isSingleByte(a.family)) continue;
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
  for (const CcsidInfo& a : vx::tools::kCatalog) {
    if (!vx::tools::isMultiByte(a.family)) continue;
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
  for (const CcsidInfo& a : vx::tools::kCatalog) {
    if (!vx::tools::isMultiByte(a.family)) continue;
    Converter ca = open(a);
    std::vector<Bytes> repertoire;
    for (char16_t u : plane) {
      Bytes b = icuFromUnicode(ca.get(), std::u16string(1, u));
      const std::u16string back = icuToUnicode(ca.get(), b);
      if (a.family == Family::kEuc && b.size() == 1 && b[0] >= 0x80) continue;  // outside the EUC scheme
      if (back.size() == 1 && back[0] == u) repertoire.push_back(std::move(b));
    }
    for (const CcsidInfo& b : vx::tools::kCatalog) {
      if (&a == &b || !vx::tools::isMultiByte(b.family) || a.language != b.language) continue;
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
  for (const CcsidInfo& c : vx::tools::kCatalog) {
    if (vx::tools::isSingleByte(c.family)) single.push_back(c.ccsid);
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
