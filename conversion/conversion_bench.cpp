// Conversion throughput on 1 MiB inputs, each case run three ways in one
// program: this engine, ICU (ucnv_convertEx / ucnv_toUChars / ucnv_fromUChars)
// and the C library's iconv, taking turns in rounds (--rounds=N, default 5).
// The ratios printed at the end are the peer's median time divided by the
// engine's (above 1: the engine is faster).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "conversion/conversion_engine.h"
#include "support/common_services.h"
#include "support/system_code_page.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// 1048576. It counts characters when the sample text is made and bytes when the inputs are cut to
// size.
constexpr std::size_t kInput = 1 << 20;

// One conversion as all three converters see it. They share the input bytes and the output
// capacity, and differ just in how they name the code pages.
struct Case {
  const char* name;
  int from, to;
  const char* icuFrom;  // ICU converter names
  const char* icuTo;
  const char* iconvFrom;
  const char* iconvTo;
  Bytes input;
  // Output bytes to provide. It has to cover the largest possible result, because a full buffer
  // counts as a failed run for each converter.
  std::size_t capacity;
};

// The length goes in as the capacity and comes back as the bytes written. A call that stops early,
// for instance at a full buffer, therefore still yields what it had converted, which buildCases
// relies on for its mixed input.
Bytes engineConvert(int from, int to, const Bytes& in, std::size_t capacity) {
  Bytes out(capacity);
  std::int32_t length = static_cast<std::int32_t>(capacity);
  xvx_xcsConvertString(from, to, in.data(), static_cast<std::int32_t>(in.size()), out.data(), &length, 0);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Text in the shape of business data: mostly ASCII letters, digits and
// blanks, some accented Latin letters, some CJK characters.
std::u16string sampleText(bool withCjk) {
  static const char16_t latin[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,.-";
  static const char16_t accented[] = u"\u00E9\u00E8\u00E0\u00FC\u00F6\u00E4\u00DF\u00E7";
  static const char16_t kanji[] = u"\u65E5\u672C\u8A9E\u6587\u5B57\u5217\u5909\u63DB\u3042\u3044\u3046";
  std::u16string s;
  // A fixed seed gives the same text on each run, so timings of separate runs compare the same
  // work.
  std::uint32_t seed = 12345;
  while (s.size() < kInput) {
    seed = seed * 1103515245 + 12345;
    // A number from 0 to 99 that picks the kind of character. With CJK, 0 to 14 add four kanji or
    // kana, 15 to 21 one accented letter and the rest one plain character, so about 60 of 145
    // characters are CJK. Without CJK, 0 to 21 all give accented letters.
    const std::uint32_t r = (seed >> 16) % 100;
    if (withCjk && r < 15) {
      // Four characters per draw form runs, as in real text, so a mixed encoding does not shift in
      // and out around single characters. The last run may carry the text up to three characters
      // past kInput. The "- 1" keeps the literal's terminating zero out of the choice.
      for (int k = 0; k < 4; ++k) s += kanji[(seed >> (k * 3)) % (std::size(kanji) - 1)];
    } else if (r < 22) {
      s += accented[(seed >> 8) % (std::size(accented) - 1)];
    } else {
      s += latin[(seed >> 8) % (std::size(latin) - 1)];
    }
  }
  return s;
}

// Writes the low byte first whatever the host's order, and stops before a character that would
// pass the byte limit, so no half character is left at the end.
Bytes ucs2(const std::u16string& s, std::size_t bytes) {
  Bytes b;
  for (char16_t c : s) {
    if (b.size() + 2 > bytes) break;
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

std::map<std::string, Case>& cases() {
  static std::map<std::string, Case> all;
  return all;
}

// Makes the inputs with the engine itself, so the engine must already have been started. The peers
// are then timed on the same bytes.
void buildCases() {
  const Bytes latinUcs2 = ucs2(sampleText(false), 2 * kInput);
  const Bytes cjkUcs2 = ucs2(sampleText(true), 2 * kInput);
  Bytes ebcdic = engineConvert(1200, 37, latinUcs2, kInput);
  Bytes utf8 = engineConvert(1200, 1208, cjkUcs2, 3 * kInput);
  // The cut may fall inside a character, so the next two lines strip trailing continuation bytes
  // and then the lead byte before them. An end of E6 97 loses both bytes; a complete E6 97 A5 goes
  // as well, which costs at most a few bytes.
  utf8.resize(kInput);
  while (!utf8.empty() && (utf8.back() & 0xC0) == 0x80) utf8.pop_back();  // whole characters only
  if (!utf8.empty() && utf8.back() >= 0xC0) utf8.pop_back();
  Bytes ucs2In(cjkUcs2.begin(), cjkUcs2.begin() + kInput);
  // The loop below reads kInput bytes of this result. The text has at least that many characters
  // of one byte or more, and the capacity leaves 4096 bytes beyond.
  Bytes mixed = engineConvert(1200, 930, cjkUcs2, kInput + 4096);
  // Cut at a single-byte character outside any segment.
  std::size_t cut = kInput;
  // 0x0E opens a double-byte segment and 0x0F closes it. While one is open the cut stays where it
  // was, so a segment that runs past kInput is dropped whole, together with its opening shift.
  bool inSegment = false;
  for (std::size_t i = 0; i < kInput; ++i) {
    if (mixed[i] == 0x0E) inSegment = true;
    else if (mixed[i] == 0x0F) { inSegment = false; cut = i + 1; }
    else if (!inSegment) cut = i + 1;
  }
  mixed.resize(cut);
  cases()["37_to_819"] = {"37 -> 819", 37, 819, "cp037", "ISO-8859-1", "CP037", "ISO-8859-1", ebcdic, kInput};
  cases()["37_to_ucs2"] = {"37 -> UCS-2", 37, 1200, "cp037", "UTF-16LE", "CP037", "UTF-16LE", ebcdic, 2 * kInput};
  cases()["utf8_to_ucs2"] = {"UTF-8 -> UCS-2", 1208, 1200, "UTF-8", "UTF-16LE", "UTF-8", "UTF-16LE", utf8,
                             2 * kInput};
  // The input is 524288 characters of at most three UTF-8 bytes, 1572864 in all, which fits in the
  // 2097152 provided.
  cases()["ucs2_to_utf8"] = {"UCS-2 -> UTF-8", 1200, 1208, "UTF-16LE", "UTF-8", "UTF-16LE", "UTF-8", ucs2In,
                             2 * kInput};
  cases()["930_to_ucs2"] = {"930 -> UCS-2", 930, 1200, "cp930", "UTF-16LE", "CP930", "UTF-16LE", mixed,
                            2 * kInput};
}

void BM_Engine(benchmark::State& state, const char* key) {
  const Case& c = cases()[key];
  Bytes out(c.capacity);
  for (auto _ : state) {
    // Set anew in each pass, because the call replaces the capacity with the number of bytes
    // written.
    std::int32_t length = static_cast<std::int32_t>(c.capacity);
    // The engine looks up the CCSIDs and opens its tables within this call, so that cost is part
    // of its time, while the peers open their converters once before their loops.
    std::int32_t code = xvx_xcsConvertString(c.from, c.to, c.input.data(), static_cast<std::int32_t>(c.input.size()),
                                             out.data(), &length, 0);
    if (code != xecOK) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

void BM_Icu(benchmark::State& state, const char* key) {
  const Case& c = cases()[key];
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(c.icuFrom, &status);
  UConverter* to = ucnv_open(c.icuTo, &status);
  // One check covers both opens: ICU functions return at once when the status they are given
  // already holds a failure.
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU converter missing");
    return;
  }
  const bool toUnicode = std::strcmp(c.icuTo, "UTF-16LE") == 0;
  const bool fromUnicode = std::strcmp(c.icuFrom, "UTF-16LE") == 0;
  std::vector<char> out(c.capacity);
  for (auto _ : state) {
    // A status left from the pass before would otherwise reach the next call, and a failure in it
    // would make that call do nothing.
    status = U_ZERO_ERROR;
    if (toUnicode) {
      // ucnv_toUChars writes native UTF-16, which is little-endian here.
      ucnv_toUChars(from, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(c.capacity / 2),
                    reinterpret_cast<const char*>(c.input.data()), static_cast<int32_t>(c.input.size()), &status);
    } else if (fromUnicode) {
      ucnv_fromUChars(to, out.data(), static_cast<int32_t>(c.capacity), reinterpret_cast<const UChar*>(c.input.data()),
                      static_cast<int32_t>(c.input.size() / 2), &status);
    } else {
      // Just the 37 to 819 case comes here, as it has Unicode on neither side. ucnv_convertEx
      // moves both pointers, so they are set again for each pass. The null pivot arguments select
      // ICU's own buffer, which requires the flush argument to be true.
      char* target = out.data();
      const char* source = reinterpret_cast<const char*>(c.input.data());
      ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, source + c.input.size(), nullptr, nullptr,
                     nullptr, nullptr, true, true, &status);
    }
    // Warnings pass this test. In 37 to UCS-2 the 1048576 characters fill the output exactly, and
    // ICU then merely warns that no terminating zero fitted.
    if (U_FAILURE(status)) {
      state.SkipWithError(u_errorName(status));
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  ucnv_close(from);
  ucnv_close(to);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

void BM_Iconv(benchmark::State& state, const char* key) {
  const Case& c = cases()[key];
  // iconv_open takes the target first, the reverse of the order used elsewhere here.
  iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no such conversion");
    return;
  }
  std::vector<char> out(c.capacity);
  for (auto _ : state) {
    // Puts the descriptor back into its initial shift state. Code page 930 is stateful, so a pass
    // must not inherit the state of the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(c.input.data()));
    std::size_t inLeft = c.input.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    // Only -1 is a failure; a positive result counts characters that were converted irreversibly.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

// Collects the real time per iteration of every run, by case and converter.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregate rows such as means are left out, since the medians are taken here from the
      // single runs.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      // Names are WHO/CASE/round:N.
      const std::string name = r.run_name.function_name;
      const std::size_t slash = name.find('/');
      const std::size_t round = name.find("/round:");
      if (slash == std::string::npos || round == std::string::npos) continue;
      // "Engine/37_to_819/round:1" has its slash at 6 and "/round:" at 16, so 9 characters from
      // position 7 give the case and the first 6 the converter.
      times[name.substr(slash + 1, round - slash - 1)][name.substr(0, slash)].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::string, std::vector<double>>> times;  // case -> who -> per round
};

// Takes a copy, so sorting leaves the collected times in round order. Four values 3, 1, 2, 10 give
// (2 + 3) / 2 = 2.5. No values give 0, which main treats as no result.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "--rounds=N" (default 5) is this program's own flag; the rest go to the
// benchmark library.
int takeRounds(int& argc, char** argv) {
  int rounds = 5;
  // The program name in argv[0] stays, and the other arguments close up over the removed flag.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      // Text that is no number reads as 0 and is raised to 1, so there is at least one round.
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return rounds;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine, its path and the codeset have to be in place before the common services start,
  // because the engine's start reads the path and derives the system code page.
  vx::conversion::installEngine();
  vx::conversion::setConversionPathFallback(VX_CONV_WORK_PATH);
  vx::support::setCodesetForTesting("ISO-8859-1");
  if (xvxInitCommonServices("OVX") != 0) {
    std::fprintf(stderr, "conversion engine did not start (tables in %s?)\n", VX_CONV_WORK_PATH);
    return 1;
  }
  buildCases();
  const int rounds = takeRounds(argc, argv);
  const char* keys[] = {"37_to_819", "37_to_ucs2", "utf8_to_ucs2", "ucs2_to_utf8", "930_to_ucs2"};
  // The engine and its peers take turns, round after round, so that a swing
  // of the machine lands on all of them; each ratio is of the medians.
  for (int r = 1; r <= rounds; ++r) {
    for (const char* key : keys) {
      const std::string suffix = std::string("/") + key + "/round:" + std::to_string(r);
      benchmark::RegisterBenchmark(("Engine" + suffix).c_str(), BM_Engine, key)->Unit(benchmark::kMicrosecond)->MinTime(0.1);
      benchmark::RegisterBenchmark(("ICU" + suffix).c_str(), BM_Icu, key)->Unit(benchmark::kMicrosecond)->MinTime(0.1);
      benchmark::RegisterBenchmark(("iconv" + suffix).c_str(), BM_Iconv, key)->Unit(benchmark::kMicrosecond)->MinTime(0.1);
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedians of %d rounds; each ratio is the peer's median time over the engine's (above 1: the engine is faster).\n",
              rounds);
  std::printf("%-16s %12s %12s %12s %14s %14s\n", "case (1 MiB)", "engine us", "ICU us", "iconv us", "ICU / engine",
              "iconv / engine");
  for (const char* key : keys) {
    auto& byWho = reporter.times[key];
    const double engine = median(byWho["Engine"]);
    // A case that failed in each round has no engine time to divide by and gets no row. A peer
    // without results prints as 0 with a ratio of 0.
    if (engine <= 0) continue;
    const double icu = median(byWho["ICU"]), iconv = median(byWho["iconv"]);
    std::printf("%-16s %12.1f %12.1f %12.1f %14.2f %14.2f\n", cases()[key].name, engine, icu, iconv, icu / engine,
                iconv / engine);
  }
  benchmark::Shutdown();
  xvxTermCommonServices("OVX");
  return 0;
}
