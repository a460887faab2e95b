// Numbers copied into destinations read as qpdf would write them.
#include <gtest/gtest.h>
#include <qpdf/QUtil.hh>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "document.h"

namespace {

// Compares number formatting with qpdf's own double_to_string, trailing zeros trimmed, instead of
// with literal strings, so both must agree on rounding, signs and zeros. Chosen edge cases come
// first, then a walk over many values. The other half covers the check that decides whether a
// number's existing text may stand unformatted, first on a table and then on texts qpdf itself
// produced.
TEST(FixedDecimals, AsQpdfWritesThem) {
  struct Row {
    const char* name;
    double value;
  } rows[] = {
      {"zero", 0.0},
      {"negative zero", -0.0},
      {"whole", 792.0},
      {"negative whole", -36.0},
      {"one place", 711.5},
      {"four places", 0.1234},
      {"rounded up", 2.99996},
      {"rounded up to a whole", 99.99999},
      {"rounded down to zero", 0.00004},
      {"negative rounded to zero", -0.00004},
      {"exact tie, even below", 0.03125},
      {"exact tie, odd below", 0.09375},
      {"negative tie", -1.03125},
      {"not what it reads", 0.1 + 0.2},
      {"a page height", 789.041},
      {"large", 1.0e15 + 0.5},
      {"huge", 1.0e300},
      {"tiny", 1.0e-300},
      {"largest", std::numeric_limits<double>::max()},
  };
  for (const Row& row : rows) {
    for (int places : {2, 4}) {
      EXPECT_EQ(plat::acrobat::FixedDecimals(row.value, places),
                QUtil::double_to_string(row.value, places, true))
          << row.name << ", " << places << " places";
    }
  }
}

TEST(FixedDecimals, ManyValues) {
  // A walk over magnitudes and fractions, against qpdf's own text.
  int differing = 0;
  for (int i = -20000; i <= 20000; ++i) {
    // The factor 0.3713 alone gives products of at most four decimals, so the second term adds
    // digits beyond them: i = 8 gives 2.9704 + 1/131072, about 2.9704076. i % 7 takes the sign of
    // i, so negative values move away from zero too.
    const double value = i * 0.3713 + std::ldexp(double(i % 7), -17);
    if (plat::acrobat::FixedDecimals(value, 4) != QUtil::double_to_string(value, 4, true))
      ++differing;
  }
  EXPECT_EQ(differing, 0);
}

TEST(FixedDecimals, TextKeptOnlyWhereItReadsTheSame) {
  // A number's text is kept where formatting it again would give that very text; everything
  // else is formatted.
  struct Row {
    const char* text;
    // False means only that the text gets formatted: "792" would come out the same either way. A
    // wrongly kept text such as "1.10" would differ from qpdf's "1.1".
    bool kept;
  } rows[] = {
      {"190.947", true},       {"539.553", true},        {"0.5", true},      {"-0.5", true},
      {"-36.25", true},        {"123456789.1234", true}, {"72.0", false},    {"72.", false},
      {".5", false},           {"-.5", false},           {"0.12345", false}, {"1.10", false},
      {"007.5", false},        {"+1.5", false},          {"-0.0", false},    {"-0", false},
      {"1234567890.5", false}, {"1e5", false},           {"", false},        {"-", false},
      {"1.2.3", false},        {"0.0", false},           {"792", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(plat::acrobat::WrittenWithFourPlaces(row.text), row.kept) << row.text;
    if (row.kept) {
      const double value = std::strtod(row.text, nullptr);
      EXPECT_EQ(row.text, QUtil::double_to_string(value, 4, true)) << row.text;
    }
  }
}

TEST(FixedDecimals, KeptTextsAsQpdfWritesThem) {
  // Every text the check keeps, over a walk of values, is qpdf's own text of its value.
  int differing = 0;
  for (int i = -200000; i <= 200000; i += 7) {
    // One value gives up to four different texts: for i = 7, 0.5117 is written as 0.5, 0.51, 0.512
    // and 0.5117.
    for (int places = 1; places <= 4; ++places) {
      const std::string text = QUtil::double_to_string(i * 0.0731, places, true);
      // Refused texts are not counted as differences, since formatting them is correct as well.
      if (plat::acrobat::WrittenWithFourPlaces(text) &&
          QUtil::double_to_string(std::strtod(text.c_str(), nullptr), 4, true) != text)
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
