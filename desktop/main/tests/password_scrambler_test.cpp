// The password scrambler under the shipped configuration and under others.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "automation/text.h"
#include "data/builder.h"
#include "data/connection.h"
#include "data/recordset.h"
#include "password_scrambler.h"
#include "win/settings.h"
#include "win/testing.h"

namespace flvx {
namespace {

// A failed load is reported here but does not stop the calling test, which then works with
// whatever s holds. The settings come back by value, so a test can change its copy without
// touching another's.
ScramblerSettings Shipped() {
  ScramblerSettings s;
  std::string error;
  EXPECT_TRUE(LoadScramblerSettings(FLVX_CONF_FILE, s, error)) << error;
  return s;
}

constexpr PasswordKey kAllKeys[] = {PasswordKey::WordOpen,     PasswordKey::WordWrite,
                                    PasswordKey::ExcelOpen,    PasswordKey::ExcelWrite,
                                    PasswordKey::AccessReport, PasswordKey::PdfOpen,
                                    PasswordKey::FtpUser};

// One number for each character, not for each byte. A scrambled character above 127 takes two
// bytes in the UTF-8 string, so ranges and positions have to be checked on code points.
std::vector<int> Codes(const std::string& text) {
  std::vector<int> codes;
  for (char32_t c : plat::ToCodePoints(text))
    codes.push_back(static_cast<int>(c));
  return codes;
}

TEST(PasswordScrambler, RoundTripKeepsLengthAndStaysInTheCodePage) {
  const ScramblerSettings s = Shipped();
  std::string all;
  for (char c = '0'; c <= '9'; ++c)
    all += c;
  for (char c = 'A'; c <= 'Z'; ++c)
    all += c;
  for (char c = 'a'; c <= 'z'; ++c)
    all += c;
  // The lengths matter: nothing, one character, seven (one more than the six table entries), a
  // long run of one letter, and all 62 digits and letters.
  const std::string texts[] = {"", "a", "Secret7",
                               "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", all};
  for (PasswordKey k : kAllKeys) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const std::string scrambled = EncryptPassword(text, s.Key(k), s);
      EXPECT_EQ(plat::Len(scrambled), plat::Len(text));
      // An empty text scrambles to an empty text, as the equal length demands, so a difference can
      // be asked only of the others.
      if (!text.empty()) {
        EXPECT_NE(scrambled, text);
      }
      for (int code : Codes(scrambled)) {
        EXPECT_GE(code, 0);
        EXPECT_LE(code, 255);
      }
      EXPECT_EQ(DecryptPassword(scrambled, s.Key(k), s), text);
      // Unscrambling a plain text (stored before the option was set) stays in range too.
      for (int code : Codes(DecryptPassword(text, s.Key(k), s)))
        EXPECT_GE(code, 0);
    }
  }
}

TEST(PasswordScrambler, SevenCharactersUseTheTableFromEntryOneAround) {
  const ScramblerSettings s = Shipped();
  const std::string key = s.Key(PasswordKey::WordOpen);
  // Equal characters six positions apart scramble alike.
  const std::string scrambled = EncryptPassword("aaaaaaa", key, s);
  const std::vector<int> codes = Codes(scrambled);
  // Stops the test here on a wrong length, because codes[6] is read next.
  ASSERT_EQ(codes.size(), 7u);
  EXPECT_EQ(codes[0], codes[6]);
  // The first character is shifted by table entry 1 and the counter 1: with entry 1 set to
  // "add 0", 'a' moves by the key value plus one.
  ScramblerSettings plain = s;
  // The flag gives the direction and the number the amount. With the amount at 0 only the key
  // value and the counter move the letter: 'a' is 97, so a key value of 23 would give 97 + 23 + 1
  // = 121.
  plain.offsets[1] = {true, 0};
  EXPECT_EQ(Codes(EncryptPassword("a", key, plain))[0], 'a' + KeyValue(key, s) + 1);
  // The flag turns the sign of the key value as well, while the counter is still added: the same
  // key value of 23 would give 97 - 23 + 1 = 75. A key value above 98 would make the expected code
  // negative, which no scrambled character can be.
  plain.offsets[1] = {false, 0};
  EXPECT_EQ(Codes(EncryptPassword("a", key, plain))[0], 'a' - KeyValue(key, s) + 1);
}

TEST(PasswordScrambler, KeysOfDifferentValueGiveDifferentTexts) {
  const ScramblerSettings s = Shipped();
  const std::string w = s.Key(PasswordKey::WordOpen);
  const std::string e = s.Key(PasswordKey::ExcelOpen);
  // A precondition of the comparisons below. Keys that differ in their letters can still share a
  // value, because the division drops the remainder: with factor 2 and divisor 50, letter sums of
  // 597 and 598 both give 23.
  ASSERT_NE(KeyValue(w, s), KeyValue(e, s));
  EXPECT_NE(EncryptPassword("Secret7", w, s), EncryptPassword("Secret7", e, s));
  // Scrambling adds nothing random: the same text, key and settings give the same result each
  // time.
  EXPECT_EQ(EncryptPassword("Secret7", w, s), EncryptPassword("Secret7", w, s));
  EXPECT_NE(DecryptPassword(EncryptPassword("Secret7", w, s), e, s), "Secret7");
  EXPECT_EQ(KeyValue("", s), 0);
}

TEST(PasswordScrambler, ScrambledTextsSurviveTheDatabaseAndTheSettings) {
  // Declared first and so destroyed last, after the recordset and the connection that use the
  // database file below it.
  plat::ScopedTestRoot root;
  const ScramblerSettings s = Shipped();
  // Find a text whose scrambled form holds codes above 127.
  std::string scrambled;
  // Which text yields a high code depends on the shipped key and offsets, so several are tried. If
  // none does, the last one stays in scrambled and the assertion after the loop ends the test.
  for (const char* text : {"zzzzzz", "ZZZZZZ", "z9z9z9"}) {
    scrambled = EncryptPassword(text, s.Key(PasswordKey::PdfOpen), s);
    const auto codes = Codes(scrambled);
    if (std::any_of(codes.begin(), codes.end(), [](int c) { return c > 127; })) break;
  }
  auto codes = Codes(scrambled);
  ASSERT_TRUE(std::any_of(codes.begin(), codes.end(), [](int c) { return c > 127; }));

  plat::SaveSetting("Folivex", "Options", "Password", scrambled);
  EXPECT_EQ(plat::GetSetting("Folivex", "Options", "Password"), scrambled);

  // A column of fifty characters takes a scrambled password of fifty characters, whatever
  // bytes they need.
  const std::string fifty = EncryptPassword(std::string(50, 'z'), s.Key(PasswordKey::WordOpen), s);
  ASSERT_EQ(plat::Len(fifty), 50);
  // More bytes than characters proves that the text holds codes above 127. Without that, a column
  // limited by bytes would pass unnoticed.
  ASSERT_GT(fifty.size(), 50u);
  const auto db = root.path() / "t.mdb";
  plat::data::BuildDatabaseFromFile(FLVX_SCHEMA_FILE, db.string());
  auto cn = std::make_shared<plat::data::Connection>();
  cn->Open("Data Source=" + db.string());
  plat::data::Recordset rs;
  rs.Open("select * from word", cn, plat::data::adOpenStatic, plat::data::adLockOptimistic);
  rs.AddNew();
  rs.Fields("Password").SetValue(fifty);
  rs.Fields("WritePassword").SetValue(scrambled);
  rs.Update();
  // Closed and queried again, so that the values compared come from a new select and not from the
  // row just edited.
  rs.Close();
  rs.Open("select * from word", cn, plat::data::adOpenStatic, plat::data::adLockOptimistic);
  EXPECT_EQ(rs.Fields("Password").Value().ToString(), fifty);
  EXPECT_EQ(rs.Fields("WritePassword").Value().ToString(), scrambled);
  rs.Close();
  cn->Close();
}

TEST(PasswordScrambler, SettingsComeFromTheConfigurationFile) {
  plat::ScopedTestRoot root;
  const auto file = root.path() / "flvx.conf";
  // The temporary stream truncates the file and closes it at the end of the statement, so the
  // loader that runs next finds the complete new text.
  auto write = [&](const std::string& text) { std::ofstream(file) << text; };
  // The one valid text from which the bad ones below are made by a single replacement. Its keys
  // have six letters for WordOpen, ExcelOpen and AccessRpt and five for the rest.
  const std::string good =
      "[scrambler]\nWordOpenKey=abcdef\nWordWriteKey=abcde\nExcelOpenKey=ghijkl\n"
      "ExcelWriteKey=ghijk\nAccessRptKey=mnopqr\nPdfOpenKey=mnopq\nFtpUserKey=stuvw\n"
      "Factor=2\nDivisor=50\nOffset0=add 1\nOffset1=subtract 2\nOffset2=add 3\n"
      "Offset3=subtract 4\nOffset4=add 5\nOffset5=subtract 6\n";
  write(good);
  ScramblerSettings s;
  std::string error;
  ASSERT_TRUE(LoadScramblerSettings(file, s, error)) << error;
  EXPECT_EQ(s.Key(PasswordKey::FtpUser), "stuvw");
  // The letters sum to 597; times 2 is 1194, and the whole-number division by 50 gives 23.
  // Multiplying first matters: 597 / 50 * 2 would be 22.
  EXPECT_EQ(KeyValue("abcdef", s), (97 + 98 + 99 + 100 + 101 + 102) * 2 / 50);
  // The sign is kept apart from the amount: "subtract 6" is read as add = false with offset 6, not
  // as -6.
  EXPECT_FALSE(s.offsets[1].add);
  EXPECT_EQ(s.offsets[5].offset, 6);
  const ScramblerSettings shipped = Shipped();
  EXPECT_NE(EncryptPassword("Secret7", s.Key(PasswordKey::WordOpen), s),
            EncryptPassword("Secret7", shipped.Key(PasswordKey::WordOpen), shipped));

  struct Bad {
    const char* name;
    std::string from, to;
  };
  for (const Bad& b : {
           Bad{"a capital letter in a key", "WordOpenKey=abcdef", "WordOpenKey=Abcdef"},
           Bad{"a key one letter short", "WordWriteKey=abcde", "WordWriteKey=abcd"},
           Bad{"a key too long", "FtpUserKey=stuvw", "FtpUserKey=stuvwxy"},
           Bad{"a zero divisor", "Divisor=50", "Divisor=0"},
           Bad{"a factor that is no number", "Factor=2", "Factor=two"},
           Bad{"an offset neither added nor subtracted", "Offset3=subtract 4", "Offset3=minus 4"},
           Bad{"an offset without its number", "Offset4=add 5", "Offset4=add"},
           Bad{"an offset missing", "Offset5=subtract 6\n", ""},
       }) {
    SCOPED_TRACE(b.name);
    std::string text = good;
    // Each "from" must occur in the good text exactly as written; if find came back empty-handed,
    // replace would throw std::out_of_range.
    text.replace(text.find(b.from), b.from.size(), b.to);
    write(text);
    // Starts as a copy of the good settings, so that a refused load can be seen to leave the
    // earlier values in place.
    ScramblerSettings untouched = s;
    EXPECT_FALSE(LoadScramblerSettings(file, untouched, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched.Key(PasswordKey::WordOpen), "abcdef") << "nothing is half read";
  }
  EXPECT_FALSE(LoadScramblerSettings(root.path() / "missing.conf", s, error));
}

}  // namespace
}  // namespace flvx
