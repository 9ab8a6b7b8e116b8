/*
 * Checks the string's storage sizes, texts, codes and trace output through its public operations.
 * Many tests walk a table of inputs with the expected result in each row, and SCOPED_TRACE names
 * the failing row. Where diagnostics matter, a TraceCapture is opened before the calls and its
 * finish() gives the text to search. Allocation failures are switched on and off around single
 * calls. The class codes and the class lock belong to the process, so what one test leaves there
 * is still present in the next.
 */
#include "objectlib/string_value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "binding/vxapi.h"
#include "objectlib/test_checks.h"
#include "objectlib/test_trace.h"

using namespace std::string_literals;
using vx::objectlib::testing::contains;
using vx::objectlib::testing::expectCodes;
using vx::objectlib::testing::text;
using vx::objectlib::testing::TraceCapture;

TEST(IvxStringCopy, FillsTheFieldPaddedOrCut) {
  struct Case {
    const char* source;
    std::uint32_t width;
    char pad;
    std::string stored;
    std::int32_t cc;
    std::int32_t rc;
  } cases[] = {
      {"QM.TEN.CHR", 48, '\0', "QM.TEN.CHR"s + std::string(38, '\0'), 0, 0},
      {"VXSTR", 8, ' ', "VXSTR   ", 0, 0},
      {"EXACTLY8", 8, ' ', "EXACTLY8", 0, 0},
      {"TOO.LONG.NAME", 8, '\0', "TOO.LONG", VXCC_WARNING, VXRC_DATA_TRUNCATED},
      {nullptr, 4, '\0', std::string(4, '\0'), 0, 0},
      {"", 3, ' ', "   ", 0, 0},
      {"abc", 0, ' ', "", VXCC_WARNING, VXRC_DATA_TRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source ? c.source : "(none)");
    // One byte more than the field, filled with a marker, so that a terminator or padding written
    // past the width shows up.
    std::vector<char> field(c.width + 1, '#');
    IvxError error;
    EXPECT_TRUE(IvxString::copy(field.data(), c.width, c.source, &error, c.pad));
    EXPECT_EQ(std::string(field.data(), c.width), c.stored);
    EXPECT_EQ(field[c.width], '#');  // no terminator written
    expectCodes(error, c.cc, c.rc);
  }
  // Fifty characters into 48: the field must be full to its last byte, with no room kept for a
  // NUL.
  const std::string fifty(50, 'N');
  std::vector<char> field(48);
  IvxError error;
  EXPECT_TRUE(IvxString::copy(field.data(), 48, fifty.c_str(), &error, '\0'));
  EXPECT_EQ(std::string(field.data(), 48), std::string(48, 'N'));
  expectCodes(error, VXCC_WARNING, VXRC_DATA_TRUNCATED);
}

TEST(IvxStringCopy, ReadsTheSourceNoFurtherThanOnePastTheWidth) {
  // Nine characters and no terminator: a copy into 8 must not look further.
  std::vector<char> source(9, 'X');
  // The field is exactly as wide as the copy. All nine source characters may be examined, the
  // ninth proving the truncation; a tenth would lie outside the vector, which the codes cannot
  // show but a memory checker can.
  char field[8];
  IvxError error;
  EXPECT_TRUE(IvxString::copy(field, 8, source.data(), &error, ' '));
  expectCodes(error, VXCC_WARNING, VXRC_DATA_TRUNCATED);
}

TEST(IvxStringCopy, NoDestinationFailsUnlessThereIsNothingToWrite) {
  TraceCapture trace("nodest");
  IvxError error;
  // Width 0 and no source leave nothing to write, so the missing destination is not an error.
  EXPECT_TRUE(IvxString::copy(nullptr, 0, nullptr, &error, ' '));
  expectCodes(error, 0, 0);
  // Fails before the two source characters are copied, whereas the call without a source further
  // down fails before the padding. The two calls cover both destination checks.
  EXPECT_FALSE(IvxString::copy(nullptr, 4, "ab", &error, ' '));
  expectCodes(error, VXCC_FAILED, VXRC_NULL_POINTER);
  // Cleared so that the codes checked next can come only from the following call.
  error.clearErrorCodes();
  EXPECT_FALSE(IvxString::copy(nullptr, 4, nullptr, &error, ' '));
  expectCodes(error, VXCC_FAILED, VXRC_NULL_POINTER);
  const std::string t = trace.finish();
  EXPECT_TRUE(contains(t, "static IvxString::copy (error): no destination buffer\n"));
}

TEST(IvxStringCopy, WithoutAnErrorObjectTheClassCodesKeepTheLastWarning) {
  char field[4];
  EXPECT_TRUE(IvxString::copy(field, 4, "TRUNCATED", ' '));
  EXPECT_EQ(IvxString::classCompletionCode(), VXCC_WARNING);
  EXPECT_EQ(IvxString::classReasonCode(), VXRC_DATA_TRUNCATED);
  // A clean copy does not reset the class codes. They have to be read right after the copy of
  // interest, and no test may expect them to start at 0.
  EXPECT_TRUE(IvxString::copy(field, 4, "ok", ' '));
  EXPECT_EQ(IvxString::classReasonCode(), VXRC_DATA_TRUNCATED);
}

TEST(IvxStringCopyOut, ReportsOnlyItsOwnTruncationAndTracesTheClassLock) {
  TraceCapture trace("copyout");
  char field[6];
  // Seven characters for a field of six, so exactly one is lost and the warning is due.
  IvxString longer("SEVEN.7");
  EXPECT_TRUE(longer.copyOut(field, 6, ' '));
  EXPECT_EQ(std::string(field, 6), "SEVEN.");
  expectCodes(longer, VXCC_WARNING, VXRC_DATA_TRUNCATED);

  // The class codes still hold that warning; a clean copy must not inherit it.
  IvxString shorter("ab");
  EXPECT_TRUE(shorter.copyOut(field, 6, '\0'));
  EXPECT_EQ(std::string(field, 6), "ab\0\0\0\0"s);
  expectCodes(shorter, 0, 0);

  const std::string t = trace.finish();
  EXPECT_TRUE(contains(t, "-->Ivx methodid: 57\n")) << t;
  EXPECT_TRUE(contains(t, "<--Ivx methodid: 57 (rc= VXRC_NONE)\n"));
  EXPECT_TRUE(contains(t, "-->Ivx methodid: 58\n"));
  EXPECT_TRUE(contains(t, "static IvxString::copy (warning): string truncated\n"));
}

TEST(IvxStringCopyOut, ConcurrentCopiesEachSeeTheirOwnOutcome) {
  std::vector<std::thread> threads;
  // One counter for each thread, written by that thread alone and read after the joins, so it
  // needs no lock.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        char field[4];
        // Rounds alternate between a cut and a clean copy, and threads with odd and even numbers
        // start on opposite sides, so both outcomes are wanted at the same time.
        const bool cut = (i + t) % 2 == 0;
        IvxString s(cut ? "LONGER" : "ok");
        s.copyOut(field, 4, ' ');
        if (s.reasonCode() != (cut ? VXRC_DATA_TRUNCATED : 0)) ++wrong[t];
        // Nine characters into four keep setting the class codes to a truncation. If copyOut()
        // took its outcome from there, strings holding "ok" would end up with that reason and be
        // counted as wrong.
        IvxString::copy(field, 4, "CLASSWIDE", ' ');
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(IvxString, SetTakesTheTextUpToTheFirstNul) {
  struct Case {
    std::string bytes;
    std::string expected;
    std::uint32_t storage;
  } cases[] = {
      {"AB\0CD\0\0\0"s, "AB", 8},
      {"ABCDEFGH", "ABCDEFGH", 9},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The string starts with other text, so each row also shows that old characters and the old
    // storage size do not survive. The row with NULs keeps all 8 bytes as storage; the one without
    // gets a ninth for the terminator.
    IvxString s("previous text");
    EXPECT_TRUE(s.set(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.storageLength(), c.storage);
    expectCodes(s, 0, 0);
  }
  TraceCapture trace("setnull");
  IvxString s("kept");
  EXPECT_FALSE(s.set(nullptr, 3));
  expectCodes(s, VXCC_FAILED, VXRC_NULL_POINTER);
  // The null pointer is refused before the storage is touched, so the old text stays.
  EXPECT_EQ(text(s), "kept");
  EXPECT_TRUE(contains(trace.finish(), "IvxString::set (error): null pointer\n"));
}

TEST(IvxString, SetAndPasteInAcceptTheirOwnText) {
  IvxString s("abcdef");
  // The new size of 4 differs from the old 7, so a new block is made and must be filled before the
  // block holding "cde" is freed.
  ASSERT_TRUE(s.set(s.text() + 2, 3));
  EXPECT_EQ(text(s), "cde");
  // Growing from 4 to 7 replaces the block the source lies in, so this passes only if the bytes
  // were saved first.
  ASSERT_TRUE(s.pasteIn(s.text(), 3));
  EXPECT_EQ(text(s), "cdecde");
}

TEST(IvxString, PasteInAppendsWithNulsShownAsFullStops) {
  IvxString s("xy");
  ASSERT_TRUE(s.pasteIn("A\0B", 3));
  EXPECT_EQ(text(s), "xyA.B");
  // Two characters, three appended and the terminator.
  EXPECT_EQ(s.storageLength(), 6u);
  EXPECT_TRUE(s.pasteIn(nullptr, 0));
  TraceCapture trace("pastenull");
  EXPECT_FALSE(s.pasteIn(nullptr, 1));
  expectCodes(s, VXCC_FAILED, VXRC_NULL_POINTER);
  EXPECT_TRUE(contains(trace.finish(), "IvxString::pasteIn (error): null pointer\n"));
  // This constructor appends its bytes, so the NUL becomes a full stop here, whereas set() would
  // end the text at it.
  IvxString fromBytes("q\0r", 3);
  EXPECT_EQ(text(fromBytes), "q.r");
}

TEST(IvxString, SetStorageKeepsATerminatorAndZeroesGrowth) {
  IvxString s("hello");
  ASSERT_TRUE(s.setStorage(12));
  EXPECT_EQ(text(s), "hello");
  // Index 5 is the terminator of "hello"; 6 to 11 are the added characters.
  for (std::uint32_t i = 5; i < 12; ++i) EXPECT_EQ(*s.characterAt(i), '\0');
  EXPECT_EQ(s.characterAt(12), nullptr);
  // Three characters would hold "hel" without a NUL, so the last one is given up for the
  // terminator.
  ASSERT_TRUE(s.setStorage(3));
  EXPECT_LT(s.length(), 3u);
  EXPECT_EQ(text(s), "he");
  ASSERT_TRUE(s.setStorage(0));
  EXPECT_EQ(s.length(), 0u);
  EXPECT_STREQ(s.text(), "");
}

TEST(IvxString, ExhaustedStorage) {
  TraceCapture trace("storage");
  using vx::objectlib::testing::failAllocationsAfter;
  IvxString s("old text");
  const IvxString x("x"), y("y");
  // The strings above need storage of their own and are made first. Everything from here to the
  // reset runs without any storage to be had.
  failAllocationsAfter(0);
  EXPECT_FALSE(s.setStorage(40));
  IvxString made("new");
  IvxString sum = IvxString::concatenate(x, y);
  failAllocationsAfter(-1);
  // setStorage loses the old text; constructors and concatenation only warn.
  expectCodes(s, VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(s.storageLength(), 0u);
  expectCodes(made, VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(made.length(), 0u);
  expectCodes(sum, VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(sum.storageLength(), 0u);
  const std::string t = trace.finish();
  EXPECT_TRUE(contains(t, "IvxString::setStorage (error): storage not available\n"));
  EXPECT_TRUE(contains(t, "IvxString::IvxString (warning): storage not available\n"));
  EXPECT_TRUE(contains(t, "IvxString::concatenate (warning): storage not available\n"));
}

TEST(IvxString, FieldReadStripsTrailingBlanksAndKeepsTheStorage) {
  IvxString name = IvxString::fromField("NAME    ", 8);
  EXPECT_EQ(text(name), "NAME");
  // The field has no NUL, so set() added one to its 8 characters; stripping shortens the text but
  // not the storage.
  EXPECT_EQ(name.storageLength(), 9u);
  IvxString cut = IvxString::fromField("QUEUE.NAME.LONGER", 10);
  EXPECT_EQ(text(cut), "QUEUE.NAME");
  IvxString s("NAME    ");
  EXPECT_EQ(s.stripTrailing(' '), 4u);
  EXPECT_EQ(text(s), "NAME");
  IvxString blanks("    ");
  EXPECT_EQ(blanks.stripTrailing(' '), 4u);
  EXPECT_EQ(blanks.length(), 0u);
  // Stripping the whole text from the end keeps the block, unlike stripping it from the front,
  // which further down leaves no storage.
  EXPECT_EQ(blanks.storageLength(), 5u);

  IvxString lead("xxabx");
  EXPECT_EQ(lead.stripLeading('x'), 2u);
  EXPECT_EQ(text(lead), "abx");
  IvxString all("xxx");
  EXPECT_EQ(all.stripLeading('x'), 3u);
  EXPECT_EQ(all.storageLength(), 0u);
  // With allocations failing, the shorter text cannot get a block of its own and is moved to the
  // front of the old one instead.
  IvxString noBlock("--kept");
  vx::objectlib::testing::failAllocationsAfter(0);
  EXPECT_EQ(noBlock.stripLeading('-'), 2u);
  vx::objectlib::testing::failAllocationsAfter(-1);
  EXPECT_EQ(text(noBlock), "kept");

  TraceCapture trace("strip");
  EXPECT_EQ(s.stripTrailing('\0'), 0u);
  EXPECT_EQ(s.stripLeading('\0'), 0u);
  // Refusing to strip NULs is only traced; it leaves no code on the string.
  expectCodes(s, 0, 0);
  const std::string t = trace.finish();
  EXPECT_TRUE(contains(t, "IvxString::stripTrailing (information): cannot strip nulls\n"));
  EXPECT_TRUE(contains(t, "IvxString::stripLeading (information): cannot strip nulls\n"));
}

TEST(IvxString, ConcatenationAndNumbers) {
  IvxString s("n=");
  EXPECT_EQ(text(s + 42), "n=42");
  EXPECT_EQ(text(s + -7), "n=-7");
  EXPECT_EQ(text(s + 1.5), "n=1.500000");
  EXPECT_EQ(text(s + 'c'), "n=c");
  // A null text converts to an empty string, so the sum is just the left side.
  EXPECT_EQ(text(s + static_cast<const char*>(nullptr)), "n=");
  s += "x";
  s += IvxString("y");
  EXPECT_EQ(text(s), "n=xy");
  IvxString empty = IvxString() + IvxString("");
  // One operand has no storage by default and the other because "" allocates none; a sum of length
  // 0 makes no block either.
  EXPECT_EQ(empty.storageLength(), 0u);
}

TEST(IvxString, Substrings) {
  struct Case {
    std::uint32_t offset, count;
    const char* expected;
  } cases[] = {{2, 0, "CDE"}, {6, 0, ""}, {5, 0, ""}, {1, 3, "BCD"}, {3, 5, ""}, {0, 5, "ABCDE"},
               {UINT32_MAX, 2, ""}};
  const IvxString s("ABCDE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    IvxString sub = s(c.offset, c.count);
    EXPECT_EQ(text(sub), c.expected);
    // An empty result must come without any block, not with a block holding a lone NUL. The row
    // with offset UINT32_MAX would pass the range check if the sum wrapped at 32 bits.
    EXPECT_EQ(sub.storageLength(), *c.expected ? std::strlen(c.expected) + 1 : 0u);
  }
}

TEST(IvxString, Tokens) {
  struct Case {
    const char* source;
    char delimiter;
    std::uint32_t copied;
    const char* token;
    std::uint32_t cut;
    const char* rest;
  } cases[] = {
      {"  alpha beta", ' ', 7, "alpha", 7, " beta"},
      {"a,,b", ',', 1, "a", 3, "b"},
      {",,", ',', 0, "(unchanged)", 0, ",,"},
      {"", ' ', 0, "(unchanged)", 0, ""},
      {"whole", '\0', 5, "whole", 5, ""},
  };
  TraceCapture trace("tokens");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    IvxString s(c.source);
    IvxString token("(unchanged)");
    // copyOut() leaves the string unchanged, so cutOut() below works on the same text and the two
    // counts can be compared. They differ for "a,,b": 1 for the token, 3 with both commas.
    EXPECT_EQ(s.copyOut(token, c.delimiter), c.copied);
    EXPECT_EQ(text(token), c.token);
    IvxString cutToken("(unchanged)");
    EXPECT_EQ(s.cutOut(cutToken, c.delimiter), c.cut);
    EXPECT_EQ(text(cutToken), c.token);
    EXPECT_EQ(text(s), c.rest);
  }
  EXPECT_TRUE(contains(trace.finish(),
                       "IvxString::copyOut/cutOut (information): null string delimiter is not advised\n"));
}

TEST(IvxString, Numbers) {
  struct Case {
    const char* source;
    std::uint32_t passed;
    std::int32_t number;
    const char* rest;
  } cases[] = {
      {" \t-42abc", 5, -42, "abc"},
      {"+7", 2, 7, ""},
      {"x1", 0, 99, "x1"},
      {"-", 0, 99, "-"},
      {"99999999999", 11, INT32_MAX, ""},
      {"-99999999999", 12, INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    IvxString s(c.source);
    // A value that no row parses to, so rows without a number show that it was left alone.
    std::int32_t n = 99;
    // " \t-42abc" passes 5 characters: blank, tab, sign and two digits. The long numbers pass all
    // their digits although the value stops at the limit.
    EXPECT_EQ(s.cutOut(n), c.passed);
    EXPECT_EQ(n, c.number);
    EXPECT_EQ(text(s), c.rest);
  }
}

TEST(IvxString, FindCompareAndUpperCase) {
  const IvxString s("hello world");
  std::uint32_t offset = 0;
  EXPECT_TRUE(s.find("wor", offset));
  EXPECT_EQ(offset, 6u);
  // One past the start of the only match at 6, so the search must not step back to it.
  offset = 7;
  EXPECT_FALSE(s.find("wor", offset));
  offset = 40;
  EXPECT_FALSE(s.find("o", offset));
  // The offset is still 40, beyond the 11 characters, yet an empty text matches.
  EXPECT_TRUE(s.find("", offset));

  EXPECT_LT(IvxString(), IvxString("a"));
  EXPECT_EQ(IvxString(), IvxString(""));
  EXPECT_LT(IvxString("abc"), IvxString("abd"));
  // The first byte decides, not the length.
  EXPECT_GT(IvxString("b"), IvxString("abc"));
  EXPECT_EQ(text(IvxString("abC1z").upperCase()), "ABC1Z");
}

TEST(IvxString, CopyAndAssignmentCarryStorageAndCodes) {
  IvxString s("abc");
  // Larger than the text needs, so that a copy sized by the text, 4 characters, would be noticed.
  ASSERT_TRUE(s.setStorage(10));
  // Set by hand, without a failing call, so that the copied reason can only come from this string.
  s.setReasonCode(6115);
  IvxString copy(s);
  EXPECT_EQ(copy.storageLength(), 10u);
  EXPECT_EQ(copy.reasonCode(), 6115);
  IvxString assigned("other");
  assigned = s;
  EXPECT_EQ(text(assigned), "abc");
  EXPECT_EQ(assigned.storageLength(), 10u);
  EXPECT_EQ(assigned.reasonCode(), 6115);
  IvxString one('Q');
  EXPECT_EQ(text(one), "Q");
  EXPECT_EQ(one.storageLength(), 2u);
}

TEST(IvxString, ReleaseResourcesTracesOnlyWhenTheLockExists) {
  // Makes sure the class lock exists, whichever tests ran before, and does so ahead of the
  // capture.
  char field[2];
  IvxString("x").copyOut(field, 2, ' ');
  TraceCapture trace("release");
  IvxString::releaseResources();
  IvxString::releaseResources();
  const std::string t = trace.finish();
  // The first and the last occurrence are the same, so the text appears at most once; the next
  // check makes sure that it appears at all.
  EXPECT_EQ(t.find("Releasing IvxString resources"), t.rfind("Releasing IvxString resources"));
  EXPECT_TRUE(contains(t, "Releasing IvxString resources\n"));
  // The lock is made again on the next use.
  IvxString again("y");
  EXPECT_TRUE(again.copyOut(field, 2, ' '));
}
