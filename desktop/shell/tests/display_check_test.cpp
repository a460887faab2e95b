// The display an unattended run would use, asked as an X client asks: servers of the test's
// own on 127.0.0.1 (TCP) and in the abstract namespace (nothing in /tmp), one answering the
// connection's set-up, one taking the connection and keeping silent, one closing it, and a
// display where nothing listens.
#include <gtest/gtest.h>

#include "display_check.h"
#include "fake_display.h"

namespace flvx::testing {
namespace {

using namespace std::chrono_literals;

TEST(DisplayCheck, OnlyADisplayThatAnswersCounts) {
  struct Case {
    const char* name;
    bool tcp;
    Reply reply;
    bool listening;
    DisplayAnswer expected;
  };
  const Case cases[] = {
      {"a server that answers, by TCP", true, Reply::kAnswer, true, DisplayAnswer::kAnswers},
      {"a server that answers, on the local socket", false, Reply::kAnswer, true,
       DisplayAnswer::kAnswers},
      {"a server that takes the connection and keeps silent, by TCP", true, Reply::kNone, true,
       DisplayAnswer::kSilent},
      {"a silent server on the local socket", false, Reply::kNone, true, DisplayAnswer::kSilent},
      {"a server that closes the connection", true, Reply::kClose, true, DisplayAnswer::kNone},
      {"nothing listening, by TCP", true, Reply::kNone, false, DisplayAnswer::kNone},
      {"nothing listening on the local socket", false, Reply::kNone, false, DisplayAnswer::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay server(c.tcp, c.reply);
    ASSERT_FALSE(server.display().empty());
    if (!c.listening) server.Close();
    // Only a silent server makes the call wait for its bound: a short one there; where an
    // answer comes, a bound no busy machine reaches.
    const auto bound = c.expected == DisplayAnswer::kSilent ? 200ms : 60000ms;
    EXPECT_EQ(AskXDisplay(server.display(), bound), c.expected) << server.display();
  }
}

TEST(DisplayCheck, NamesThatAreNoDisplay) {
  for (const char* name : {"", "127.0.0.1", ":", ":x", "host:"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AskXDisplay(name, 50ms), DisplayAnswer::kNone);
  }
}

}  // namespace
}  // namespace flvx::testing
