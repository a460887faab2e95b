// The FTP address, the operation texts and the remote folder, case by named case.
#include <gtest/gtest.h>

#include "ftp_address.h"

namespace plat::inet {
namespace {

struct AddressCase {
  const char* name;
  const char* text;
  const char* knownUser;
  const char* knownPassword;
  bool valid;
  const char* host;
  int port;
  const char* user;      // nullptr: the address carries none
  const char* password;  // nullptr: the address carries none
};

TEST(FtpAddress, Parses) {
  const AddressCase cases[] = {
      {"bare host", "files.example", "", "", true, "files.example", 21, nullptr, nullptr},
      {"host and port", "127.0.0.1:2121", "", "", true, "127.0.0.1", 2121, nullptr, nullptr},
      {"blanks around", "  127.0.0.1 ", "", "", true, "127.0.0.1", 21, nullptr, nullptr},
      {"scheme only", "ftp://127.0.0.1:2121", "", "", true, "127.0.0.1", 2121, nullptr, nullptr},
      {"scheme in capitals", "FTP://h", "", "", true, "h", 21, nullptr, nullptr},
      {"user and password", "ftp://anna:secret@h:21", "", "", true, "h", 21, "anna", "secret"},
      {"user alone", "ftp://anna@h", "", "", true, "h", 21, "anna", nullptr},
      {"password alone", "ftp://:secret@h", "", "", true, "h", 21, "", "secret"},
      {"a path after the host", "ftp://a:b@h:99/pub/x", "", "", true, "h", 99, "a", "b"},
      {"known names with : and @", "ftp://us:er@x:p@ss:w@h:2121", "us:er@x", "p@ss:w", true, "h",
       2121, "us:er@x", "p@ss:w"},
      {"known user alone with @", "ftp://a@b@h", "a@b", "", true, "h", 21, "a@b", nullptr},
      {"known password alone with :", "ftp://::x@h", "", ":x", true, "h", 21, "", ":x"},
      {"unknown names: last @ ends them", "ftp://a:b@c@h", "", "", true, "h", 21, "a", "b@c"},
      {"names that differ from the known", "ftp://x:y@h", "anna", "secret", true, "h", 21, "x",
       "y"},
      {"IPv6 literal", "ftp://[::1]:2121", "", "", true, "::1", 2121, nullptr, nullptr},
      {"other scheme", "http://h", "", "", false, "", 0, nullptr, nullptr},
      {"no host", "ftp://a:b@", "", "", false, "", 0, nullptr, nullptr},
      {"empty", "", "", "", false, "", 0, nullptr, nullptr},
      {"port zero", "h:0", "", "", false, "", 0, nullptr, nullptr},
      {"port too big", "h:70000", "", "", false, "", 0, nullptr, nullptr},
      {"port not a number", "h:ftp", "", "", false, "", 0, nullptr, nullptr},
      {"blank inside the host", "ftp://my host", "", "", false, "", 0, nullptr, nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = ParseAddress(c.text, c.knownUser, c.knownPassword);
    // A mismatch here ends the whole test, so later rows do not run; the checks below only report
    // and go on.
    ASSERT_EQ(a.has_value(), c.valid);
    if (!a) continue;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    // Presence is compared on its own, and the value only when both sides have one. That way a
    // mismatch is reported without dereferencing an empty optional or comparing with a null
    // pointer.
    EXPECT_EQ(a->user.has_value(), c.user != nullptr);
    if (a->user && c.user) {
      EXPECT_EQ(*a->user, c.user);
    }
    EXPECT_EQ(a->password.has_value(), c.password != nullptr);
    if (a->password && c.password) {
      EXPECT_EQ(*a->password, c.password);
    }
  }
}

// The verb comes back in capitals. Just one blank separates it from the rest: "CD  /pub " keeps
// the second blank and loses the trailing one, giving " /pub".
TEST(FtpOperation, SplitsVerbAndNames) {
  Operation op = SplitOperation("put C:\\my docs\\a.pdf b.pdf");
  EXPECT_EQ(op.verb, "PUT");
  EXPECT_EQ(op.rest, "C:\\my docs\\a.pdf b.pdf");
  EXPECT_EQ(SplitOperation("CD  /pub ").rest, " /pub");

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(NamePairs("a b"), (Pairs{{"a", "b"}}));
  // Without quotes a blank may separate the names or belong to one of them, so each blank yields a
  // candidate pair, leftmost split first. The two blanks here give two pairs.
  EXPECT_EQ(NamePairs("C:\\my docs\\a.pdf b.pdf"),
            (Pairs{{"C:\\my", "docs\\a.pdf b.pdf"}, {"C:\\my docs\\a.pdf", "b.pdf"}}));
  // Quotes settle the split, so the blanks inside them add no further candidates.
  EXPECT_EQ(NamePairs("\"my file.pdf\" \"C:\\x y.pdf\""), (Pairs{{"my file.pdf", "C:\\x y.pdf"}}));
  EXPECT_EQ(NamePairs("single"), Pairs{});
  // An unclosed quote yields no pair, even though the text holds a blank that could split it.
  EXPECT_EQ(NamePairs("\"unclosed b"), Pairs{});
}

// Each case applies its changes in order, starting from the login folder. An empty file name asks
// for the folder itself, which ends in a slash, except that the login folder is the empty path.
TEST(FtpRemoteFolder, UrlPaths) {
  struct Case {
    const char* name;
    std::vector<const char*> changes;
    const char* file;
    const char* path;
  };
  // The leading slash of an absolute folder is written %2F, because a plain one in an FTP URL only
  // separates the host from a path relative to the login folder. ".." removes a known parent,
  // stays put at the root, and is kept as "../" above the login folder, whose parent is unknown.
  // Letters beyond ASCII are escaped byte by byte: \xC3\xB6 becomes %C3%B6. One literal is split
  // after \xB6 because the following c would be read as another hex digit.
  const Case cases[] = {
      {"login folder, a file", {}, "a.pdf", "a.pdf"},
      {"login folder itself", {}, "", ""},
      {"relative folder", {"pub"}, "", "pub/"},
      {"relative then deeper", {"pub", "in/docs"}, "a.pdf", "pub/in/docs/a.pdf"},
      {"absolute", {"pub", "/srv/in"}, "a.pdf", "%2Fsrv/in/a.pdf"},
      {"root", {"/"}, "", "%2F/"},
      {"file at the root", {"/"}, "a.pdf", "%2F/a.pdf"},
      {"backslashes", {"\\srv\\in"}, "", "%2Fsrv/in/"},
      {"dot-dot climbs", {"a/b", "../c"}, "", "a/c/"},
      {"dot-dot stays at the root", {"/", ".."}, "", "%2F/"},
      {"dot-dot above the login folder", {".."}, "", "../"},
      {"blanks and letters beyond ASCII",
       {" my d\xC3\xB6"
        "cs "},
       "r\xC3\xA9sum\xC3\xA9 1.pdf",
       "my%20d%C3%B6cs/r%C3%A9sum%C3%A9%201.pdf"},
      {"a name with a folder", {"pub"}, "sub/a.pdf", "pub/sub/a.pdf"},
      {"characters a URL would read", {"a#b?c"}, "%x;y", "a%23b%3Fc/%25x%3By"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteFolder f;
    for (const char* change : c.changes)
      f = f.ChangedTo(change);
    EXPECT_EQ(f.UrlPath(c.file), c.path);
  }
}

}  // namespace
}  // namespace plat::inet
