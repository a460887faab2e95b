/*
 * Pins down the text and number helpers that follow the rules of a Basic dialect. Most tests are
 * tables of inputs and expected results, covering number parsing, rounding, time stamps, trimming,
 * case, character positions, splitting and character codes. Positions start at 1 and count code
 * points, and bad arguments raise error 5.
 */
#include "automation/text.h"

#include <gtest/gtest.h>

#include <functional>

#include "automation/error.h"

namespace plat {
namespace {

// Parsing stops at the first character that can't continue the number, so "1.2.3" gives 1.2 and
// "7.0 Pro" gives 7. Blanks are passed over even between digits, which makes "1 2 3" into 123, and
// text without a number gives 0 and no error.
TEST(Val, LeadingNumberOfText) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"6.0", 6},     {"5.05", 5.05}, {"1.2.3", 1.2}, {"", 0},        {" 7x", 7},
      {"abc", 0},     {"-3.5", -3.5}, {"  12 ", 12},  {"7.0 Pro", 7}, {".5", 0.5},
      {"1 2 3", 123}, {"+4", 4},      {"-", 0},       {"0010", 10},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundHalfEven, HalvesGoToEven) {
  struct Case {
    double in, out;
  } cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},   {-0.5, 0}, {-1.5, -2},
               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7, 7}};
  // For -0.5 a result of negative zero would pass as well, since it compares equal to 0.
  for (const auto& c : cases)
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

// Both ends of the twelve-hour clock are covered: hour 0 is written as 12 am and hour 12 as 12 pm,
// while hour 13 becomes 01 pm.
TEST(FormatTimeStamp, TwelveHourClockWithLowerCaseSuffix) {
  struct Case {
    int year, mon, day, hour, min, sec;
    const char* text;
  } cases[] = {
      {2024, 1, 5, 0, 7, 9, "01/05/2024 12:07:09 am"},
      {2024, 12, 31, 12, 0, 0, "12/31/2024 12:00:00 pm"},
      {1999, 7, 4, 13, 45, 59, "07/04/1999 01:45:59 pm"},
      {2026, 3, 9, 11, 59, 59, "03/09/2026 11:59:59 am"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so the readable table values are shifted
    // here.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.mon - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    EXPECT_EQ(FormatTimeStamp(t), c.text) << "expected " << c.text;
  }
}

TEST(NumberText, AsTheDialectWritesIt) {
  EXPECT_EQ(NumberText(int64_t{-42}), "-42");
  EXPECT_EQ(NumberText(int64_t{17}), "17");
  EXPECT_EQ(NumberText(0.0), "0");
  EXPECT_EQ(NumberText(3.0), "3");
  EXPECT_EQ(NumberText(-2.5), "-2.5");
  EXPECT_EQ(NumberText(0.1), "0.1");
  EXPECT_EQ(NumberText(99999999.0), "99999999");
}

TEST(Trim, OnlyBlanksAreRemoved) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(LTrim("  a "), "a ");
  EXPECT_EQ(RTrim("  a "), "  a");
  // A tab is not a blank here and stays.
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(Trim("   "), "");
}

TEST(CaseRules, AsciiLettersOnly) {
  // The umlauts don't change, which also keeps their UTF-8 bytes whole.
  EXPECT_EQ(UCase("abc.pdf ÄÖ"), "ABC.PDF ÄÖ");
  EXPECT_EQ(LCase("ADOBE Acrobat - [A.PDF]"), "adobe acrobat - [a.pdf]");
}

// The ü and the ß take two bytes each, so a count by bytes would place the dot at 8 and not at 6.
TEST(CharacterPositions, CountCodePointsNotBytes) {
  const std::string s = "Grüße.doc";  // 9 characters, 11 bytes
  EXPECT_EQ(Len(s), 9);
  EXPECT_EQ(Left(s, 3), "Grü");
  EXPECT_EQ(Right(s, 4), ".doc");
  EXPECT_EQ(Mid(s, 3, 3), "üße");
  EXPECT_EQ(Mid(s, 6), ".doc");
  // A start or length beyond the end is no error: Mid gives empty text and Left the whole string.
  EXPECT_EQ(Mid(s, 20), "");
  EXPECT_EQ(Left(s, 50), s);
  EXPECT_EQ(InStr(s, "."), 6);
  EXPECT_EQ(InStr(s, "ß"), 4);
  EXPECT_EQ(InStr(s, "x"), 0);
  // The last argument switches to a comparison without regard to case; the next check shows that
  // the default does regard it.
  EXPECT_EQ(InStr(s, "DOC", 1, true), 7);
  EXPECT_EQ(InStr(s, "DOC"), 0);
  // Empty text is found right at the start position.
  EXPECT_EQ(InStr(s, "", 3), 3);
  EXPECT_EQ(InStrRev("a\\b\\c.txt", "\\"), 4);
  // Searching backwards from position 3 misses the backslash at 4 and finds the one at 2.
  EXPECT_EQ(InStrRev("a\\b\\c.txt", "\\", 3), 2);
  EXPECT_EQ(InStrRev("abc", "z"), 0);
}

TEST(CharacterPositions, InvalidArgumentsRaiseFive) {
  for (auto f : std::initializer_list<std::function<void()>>{
           [] { Left("a", -1); }, [] { Mid("a", 0); }, [] { Mid("a", 1, -1); },
           [] { InStr("a", "a", 0); }, [] { AscW(""); }}) {
    try {
      f();
      // ADD_FAILURE doesn't end the test, so the remaining calls are still checked.
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(Split, KeepsEmptyPieces) {
  EXPECT_EQ(Split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(Split(" txt, log", ","), (std::vector<std::string>{" txt", " log"}));
  // Empty text gives no pieces at all, not one empty piece.
  EXPECT_TRUE(Split("", ",").empty());
}

TEST(CharacterCodes, LatinOneMapsToTheFirstCodePoints) {
  EXPECT_EQ(ChrW(0xE9), "é");
  EXPECT_EQ(AscW("é"), 0xE9);
  EXPECT_EQ(AscW("A"), 65);
  EXPECT_EQ(FromCodePoints(ToCodePoints("añ€")), "añ€");
}

}  // namespace
}  // namespace plat
