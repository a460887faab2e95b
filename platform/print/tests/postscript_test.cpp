/*
 * Checks PostScriptString twice over one shared table: first against literals written out by hand,
 * then by letting Ghostscript run a program made of those literals and comparing the bytes it
 * prints with the table's own.
 */
#include "print/postscript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win/testing.h"

namespace plat {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  const char* literal;
};

// The control character row passes its length, 7, because it holds a NUL, at which a plain C
// string would end.
const Case kCases[] = {
    {"plain text", "a b.pdf", "(a b.pdf)"},
    {"parentheses and backslash", "C:\\in\\odd ) (name.ps", "(C:\\\\in\\\\odd \\) \\(name.ps)"},
    {"control characters", std::string("a\tb\nc\0d", 7), "(a\\011b\\012c\\000d)"},
    {"delete and bytes above ASCII", "x\x7F\xC3\xA9", "(x\\177\\303\\251)"},
    {"empty", "", "()"},
};

TEST(PostScriptString, EscapesWhatALiteralCannotHoldAsItIs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PostScriptString(c.bytes), c.literal);
  }
}

// Ghostscript reads each literal back to the bytes it was made from.
TEST(PostScriptString, GhostscriptReadsTheBytesBack) {
  ScopedTestRoot root;
  const auto program = root.path() / "print.ps";
  std::string expected;
  {
    std::ofstream out(program, std::ios::binary);
    for (const Case& c : kCases) {
      // The bar printed after each string keeps neighbours apart, so the empty case still shows,
      // as a lone bar.
      out << PostScriptString(c.bytes) << " print (|) print\n";
      expected += c.bytes + "|";
    }
  }
  const std::string command =
      "gs -q -dSAFER -dNODISPLAY -dBATCH -dNOPAUSE '" + program.string() + "'";
  const std::string printed = CommandOutput(command);
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace plat
