/*
 * Checks how a Variant converts to Integer, Long, Boolean and text, and how its arrays behave.
 * Expected failures are compared by error number through ErrorOf, which gives 0 when nothing was
 * raised: 6 for overflow, 13 for a type mismatch, 94 for Null and 9 for a bad subscript. The array
 * tests cover free lower bounds, resizing and copying.
 */
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "automation/error.h"
#include "automation/testing/error_of.h"

namespace plat {
namespace {

using testing::ErrorOf;

// Rounding comes before the range check: 32767.4 becomes 32767 and fits, while 32767.5 goes to the
// even 32768 and overflows. Text has to be a number as a whole or a Boolean word, so "abc" and ""
// are mismatches, whereas an Empty value counts as 0. True converts to -1, not 1.
TEST(VariantToInteger, SixteenBitRangeAndRounding) {
  struct Case {
    const char* name;
    Variant in;
    int32_t error;
    int16_t out;
  } cases[] = {
      {"largest", Variant(32767), 0, 32767},
      {"smallest", Variant(-32768), 0, -32768},
      {"one above", Variant(32768), 6, 0},
      {"one below", Variant(-32769), 6, 0},
      {"rounds down to the largest", Variant(32767.4), 0, 32767},
      {"rounds up past the largest", Variant(32767.5), 6, 0},
      {"half to even, down", Variant(2.5), 0, 2},
      {"half to even, up", Variant(3.5), 0, 4},
      {"text", Variant("12"), 0, 12},
      {"text with blanks", Variant(" -7 "), 0, -7},
      {"text with an exponent", Variant("1e3"), 0, 1000},
      {"text too large", Variant("40000"), 6, 0},
      {"text that is no number", Variant("abc"), 13, 0},
      {"empty text", Variant(""), 13, 0},
      {"True", Variant(true), 0, -1},
      {"Empty", Variant(), 0, 0},
      {"Null", Variant::Null(), 94, 0},
      {"array", MakeArray({Variant(1)}), 13, 0},
      {"the text True", Variant("True"), 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = c.in.ToInteger(); }), c.error);
    // After an expected error got still holds its starting 0, which says nothing about the
    // conversion, so it isn't compared.
    if (!c.error) {
      EXPECT_EQ(got, c.out);
    }
  }
}

TEST(VariantToLong, ThirtyTwoBitRange) {
  EXPECT_EQ(Variant(2147483647.0).ToLong(), 2147483647);
  // One above the largest Long. It is written as a double because the number doesn't fit a 32-bit
  // integer.
  EXPECT_EQ(ErrorOf([] { Variant(2147483648.0).ToLong(); }), 6);
  EXPECT_EQ(Variant(int16_t{-5}).ToLong(), -5);
  EXPECT_EQ(Variant("99999999").ToLong(), 99999999);
}

// ToBool accepts whatever is not zero, but IsExactlyTrue asks for the value of True, which is -1.
// So 1 and 2 are true without being exactly True, and the texts "-1" and "1" differ in the same
// way.
TEST(VariantToBool, NonZeroIsTrueButOnlyMinusOneIsExactlyTrue) {
  struct Case {
    const char* name;
    Variant in;
    bool truth;
    bool exactlyTrue;
  } cases[] = {
      {"Boolean True", Variant(true), true, true},
      {"Boolean False", Variant(false), false, false},
      {"Long -1", Variant(-1), true, true},
      {"Long 1", Variant(1), true, false},
      {"Integer 2", Variant(int16_t{2}), true, false},
      {"Double 0", Variant(0.0), false, false},
      {"text True", Variant("True"), true, true},
      {"text -1", Variant("-1"), true, true},
      {"text 1", Variant("1"), true, false},
      {"Empty", Variant(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.ToBool(), c.truth);
    EXPECT_EQ(c.in.IsExactlyTrue(), c.exactlyTrue);
  }
  EXPECT_EQ(ErrorOf([] { Variant("maybe").ToBool(); }), 13);
}

TEST(VariantToString, AsTheDialectWritesValues) {
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(false).ToString(), "False");
  EXPECT_EQ(Variant(-12).ToString(), "-12");
  EXPECT_EQ(Variant(1.25).ToString(), "1.25");
  EXPECT_EQ(Variant().ToString(), "");
  // Null has no text and raises, unlike Empty, which gives an empty string; an object reference is
  // a type mismatch.
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToString(); }), 94);
  EXPECT_EQ(ErrorOf([] { Variant::Nothing().ToString(); }), 13);
  // A text: a value that stays keeps it however often it is asked; one that goes away hands
  // it over whole.
  const std::string text(100, 'x');
  // Asked twice, since a first call that moved the text out would leave the second one empty.
  Variant kept(text);
  EXPECT_EQ(kept.ToString(), text);
  EXPECT_EQ(kept.ToString(), text);
  EXPECT_EQ(Variant(text).ToString(), text);
  // Being about to go away doesn't excuse a Null: the conversion of a moved value raises the same
  // error.
  EXPECT_EQ(ErrorOf([] {
              Variant v = Variant::Null();
              std::move(v).ToString();
            }),
            94);
}

TEST(VariantKinds, MarksAndTypeNames) {
  // A missing argument and an Empty value are different things, although neither carries a usable
  // value.
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_FALSE(Variant().IsMissing());
  EXPECT_TRUE(Variant::Nothing().IsObject());
  EXPECT_TRUE(Variant::Nothing().IsNothing());
  // The C++ type picks the kind: int16_t makes an Integer, a plain int a Long.
  EXPECT_EQ(Variant(int16_t{1}).TypeName(), "Integer");
  EXPECT_EQ(Variant(1).TypeName(), "Long");
  EXPECT_EQ(Variant::Nothing().TypeName(), "Nothing");
  EXPECT_TRUE(Variant("3.5").IsNumeric());
  EXPECT_FALSE(Variant("3.5x").IsNumeric());
}

TEST(VArrayBounds, AnyLowerBoundAndSubscriptErrors) {
  // Bounds are inclusive, so 1 to 3 holds three elements, and 0 and 4 are the nearest subscripts
  // that fail.
  VArray a(1, 3);
  EXPECT_EQ(a.LBound(), 1);
  EXPECT_EQ(a.UBound(), 3);
  a[1] = Variant("first");
  a[3] = Variant("last");
  EXPECT_EQ(ErrorOf([&] { a[0]; }), 9);
  EXPECT_EQ(ErrorOf([&] { a[4]; }), 9);

  // The third argument asks to keep the contents; places gained by growing start out Empty.
  a.Redim(1, 5, true);  // grow keeping elements
  EXPECT_EQ(a.UBound(), 5);
  EXPECT_EQ(a[1].ToString(), "first");
  EXPECT_EQ(a[3].ToString(), "last");
  EXPECT_TRUE(a[5].IsEmpty());

  a.Redim(1, 2, true);  // shrink keeping what stays in range
  EXPECT_EQ(a.Count(), 2);
  // Keeping the contents allows the upper bound to move but not the lower one, so going from 1 to
  // 0 raises an error.
  EXPECT_EQ(ErrorOf([&] { a.Redim(0, 2, true); }), 9);
  // Without keeping, the lower bound may change and the old elements are gone.
  a.Redim(0, 1, false);
  EXPECT_TRUE(a[0].IsEmpty());

  // An upper bound one below the lower one is the form of an array without elements.
  VArray empty(0, -1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.UBound(), -1);
}

TEST(VArrayValues, CopiesAreIndependent) {
  Variant v = MakeArray({Variant("a"), Variant("b")}, 1);
  Variant w = v;
  // With the lower bound 1, subscript 1 is the first element. Writing it through w must leave v
  // alone, so the copy may not share its elements.
  w.Array()[1] = Variant("changed");
  EXPECT_EQ(v.Array()[1].ToString(), "a");
  EXPECT_FALSE(v == w);
  EXPECT_EQ(v.Array().LBound(), 1);
}

}  // namespace
}  // namespace plat
