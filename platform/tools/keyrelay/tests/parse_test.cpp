/*
 * Checks ParseCommand directly, with no process or window involved. One table pairs rows with the
 * command they must give, one lists rows that must give nullopt, and a third sets awkward text
 * between fixed fields and expects it back unchanged. Together they fix how a row splits: title
 * and class from the front, the two digits from the end, and the text is whatever remains.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay.h"

namespace plat::keyrelay {
namespace {

TEST(KeyrelayCommand, ReadsEveryRowTheLibraryStarts) {
  struct Case {
    const char* arguments;
    const char* title;
    const char* className;
    Action action;
    const char* text;
    int nth;
    bool inTurn;
  };
  // The notation leaves the text: "s3cret^1" gives text "s3cret" with nth 1, "pw^2" gives "pw"
  // with nth 2, and "^1" alone is a valid fill with empty text. Without a notation nth stays 1.
  // The last row shows that "button" is accepted and comes back as "Button".
  const Case cases[] = {
      {"save pdf file as~Edit~C:\\out\\q3 report.pdf~0~0~", "save pdf file as", "Edit",
       Action::kFill, "C:\\out\\q3 report.pdf", 1, false},
      {"adobe pdf - security~Button~~0~0~", "adobe pdf - security", "Button", Action::kPress, "", 1,
       false},
      {"open~Edit~\\\\srv\\share\\a {1}+b.pdf~0~0~", "open", "Edit", Action::kFill,
       "\\\\srv\\share\\a {1}+b.pdf", 1, false},
      {"password~Edit~ pw ~0~0~", "password", "Edit", Action::kFill, " pw ", 1, false},
      {"go to page~RichEdit20W~12~0~0~", "go to page", "RichEdit20W", Action::kFill, "12", 1,
       false},
      {"password security - settings~Button~{LM}~0~1~", "password security - settings", "Button",
       Action::kTick, "", 1, true},
      {"password security - settings~Edit~s3cret^1~0~1~", "password security - settings", "Edit",
       Action::kFill, "s3cret", 1, true},
      {"password security - settings~Edit~^1~0~1~", "password security - settings", "Edit",
       Action::kFill, "", 1, true},
      {"password security - settings~Edit~pw^2~0~1~", "password security - settings", "Edit",
       Action::kFill, "pw", 2, true},
      {"adobe acrobat~Button~{LME}~0~1~", "adobe acrobat", "Button", Action::kTickAndPress, "", 1,
       true},
      {"create pdf from web page~Edit~http://x.org/?a=1&b=%20~0~1~", "create pdf from web page",
       "Edit", Action::kFill, "http://x.org/?a=1&b=%20", 1, true},
      {"Error: Nothing Done~button~~0~1~", "Error: Nothing Done", "Button", Action::kPress, "", 1,
       true},
  };
  for (const Case& c : cases) {
    auto command = ParseCommand(c.arguments);
    // ASSERT rather than EXPECT, since the lines below dereference the optional; the first refused
    // row ends the test.
    ASSERT_TRUE(command) << c.arguments;
    EXPECT_EQ(command->title, c.title) << c.arguments;
    EXPECT_EQ(command->className, c.className) << c.arguments;
    EXPECT_EQ(command->action, c.action) << c.arguments;
    EXPECT_EQ(command->text, c.text) << c.arguments;
    EXPECT_EQ(command->nth, c.nth) << c.arguments;
    EXPECT_EQ(command->inTurn, c.inTurn) << c.arguments;
  }
}

TEST(KeyrelayCommand, RejectsAnythingElse) {
  // Each row is wrong in one respect, so a failure names the rule that was lost. "00" and the
  // empty fifth field show that a digit field is exactly one character.
  for (const char* bad : {
           "",
           "open~Edit~a.pdf~0~",         // four fields
           "open~Edit~a.pdf~0~0",        // the last field not ended
           "open~Edit~a.pdf~0~0~extra",  // text after the fifth field
           "~Edit~a.pdf~0~0~",           // no title
           "  ~Edit~a.pdf~0~0~",         // a blank title
           "open~ListBox~a.pdf~0~0~",    // a class it does not know
           "open~Edit~a.pdf~1~0~",       // the fourth field is always 0
           "open~Edit~a.pdf~0~2~", "open~Edit~a.pdf~00~0~", "open~Edit~a.pdf~0~~",
           "adobe acrobat~Button~OK~0~0~",  // no notation a button knows
       })
    EXPECT_FALSE(ParseCommand(bad)) << bad;
}

// The text is everything between the class and the two digits: "~" and quotes in it (a
// short path, a web address, a password) arrive unchanged, and so does every character a
// password may hold.
TEST(KeyrelayCommand, TextKeepsTildesQuotesAndEveryCharacter) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"short path", "C:\\PROGRA~1\\a.pdf"},
      {"web address", "http://host/~user/page?a=\"b\"&c=~"},
      {"tildes only", "~~~"},
      {"quotes", "\"quoted\" and \"\""},
      {"ends like a row", "pw~0~0~"},
      {"blanks", "  two  blanks  "},
      {"non-ASCII", "pässwörd~日本"},
  };
  std::string printable;
  // Runs from the blank to "~", 95 characters. The "^" among them is followed by "_" and not by a
  // closing digit, so it must stay in the text.
  for (char c = 0x20; c < 0x7F; ++c)
    printable += c;
  cases.push_back({"every printable character", printable});
  for (const Case& c : cases) {
    for (const char* inTurn : {"0", "1"}) {
      // For "ends like a row" this builds "password~Edit~pw~0~0~~0~0~". Only the last two digits
      // are fields; a parser that split at the first "~" after the class would return "pw".
      const std::string row = "password~Edit~" + c.text + "~0~" + inTurn + "~";
      auto command = ParseCommand(row);
      ASSERT_TRUE(command) << c.name;
      EXPECT_EQ(command->title, "password") << c.name;
      EXPECT_EQ(command->className, "Edit") << c.name;
      EXPECT_EQ(command->action, Action::kFill) << c.name;
      EXPECT_EQ(command->text, c.text) << c.name;
      EXPECT_EQ(command->nth, 1) << c.name;
      EXPECT_EQ(command->inTurn, std::string(inTurn) == "1") << c.name;
    }
  }
}

}  // namespace
}  // namespace plat::keyrelay
