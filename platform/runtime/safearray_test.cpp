/*
 * Exercises the array calls on small arrays of bytes, variants and strings. The first test covers
 * index bounds, raw access and locking, then arguments that creation refuses. The second stores
 * owned values, frees their sources and reads them back, across a deep copy and two resizes.
 */
#include "platform/runtime/safearray.h"

#include <gtest/gtest.h>

#include "platform/runtime/test_values.h"

namespace {

using namespace vx::runtime::testing;

TEST(SafeArray, BoundsAndElements) {
  // Three elements from lower bound -1 take the indices -1, 0 and 1.
  SAFEARRAYBOUND bound = {3, -1};
  SAFEARRAY* a = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(a, nullptr);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
  VARTYPE vt;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  // Stores 9, 10 and 11 in index order, which the raw data checks below rely on.
  for (LONG i : {-1L, 0L, 1L}) {
    BYTE b = static_cast<BYTE>(10 + i);
    EXPECT_EQ(SafeArrayPutElement(a, &i, &b), S_OK);
  }
  for (LONG i : {-2L, 2L}) {
    BYTE b = 0;
    EXPECT_EQ(SafeArrayPutElement(a, &i, &b), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(a, &i, &b), DISP_E_BADINDEX);
  }
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<BYTE*>(data)[0], 9);
  EXPECT_EQ(static_cast<BYTE*>(data)[2], 11);
  // The lock taken by SafeArrayAccessData is still held, so the refused call must leave the array
  // intact for the calls that follow.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  EXPECT_EQ(hi, -1);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);

  SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 2), nullptr);  // upper bound past LONG
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, VariantAndStringElementsAreOwnedCopies) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  VARIANT text = str("one");
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(a, &i, &text), S_OK);
  VariantClear(&text);  // the array holds its own copy
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  // With the source gone before the first read, the copy must hold strings of its own.
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(describe(out), "BSTR 'one'");
  VariantClear(&out);
  i = 2;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(describe(out), "EMPTY");

  // The lower bound moves from 1 to 0 and the count from 2 to 4; 'one' stays in first position, so
  // its index becomes 0.
  SAFEARRAYBOUND grow = {4, 0};
  ASSERT_EQ(SafeArrayRedim(copy, &grow), S_OK);
  i = 0;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(describe(out), "BSTR 'one'");
  VariantClear(&out);
  // One element is left, now at index 5, and the three behind it are dropped.
  SAFEARRAYBOUND shrink = {1, 5};
  ASSERT_EQ(SafeArrayRedim(copy, &shrink), S_OK);
  i = 5;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
  EXPECT_EQ(describe(out), "BSTR 'one'");
  VariantClear(&out);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR b = SysAllocString(u"two");
  i = 0;
  // The BSTR is passed itself, not its address; the array copies it, so `b` can be freed right
  // after.
  ASSERT_EQ(SafeArrayPutElement(strings, &i, b), S_OK);
  SysFreeString(b);
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(strings, &i, nullptr), S_OK);
  BSTR got = nullptr;
  i = 0;
  ASSERT_EQ(SafeArrayGetElement(strings, &i, &got), S_OK);
  EXPECT_EQ(vx::runtime::bstrView(got), u"two");
  SysFreeString(got);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
}

}  // namespace
