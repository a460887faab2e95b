// The web address a word holds, and the URI a link to it opens.
#include <gtest/gtest.h>

#include "text_utf.h"
#include "web_address.h"

namespace {

// Each row's word is decoded to code points and searched; the range found is cut from the word,
// encoded again and compared with the row, as is the URI. The rows with nullptr expect no address
// at all.
TEST(WebAddress, FoundInWords) {
  struct Row {
    const char* name;
    const char* word;
    const char* address;  // as it stands in the word; nullptr: none
    // Differs from `address` where a scheme is put in front or a letter is escaped: é, the bytes
    // C3 A9, becomes %C3%A9.
    const char* uri;
  } rows[] = {
      {"plain", "http://example.org", "http://example.org", "http://example.org"},
      {"secure, any case", "HTTPS://Example.org/A", "HTTPS://Example.org/A",
       "HTTPS://Example.org/A"},
      {"file transfer", "ftp://files.example.org/x.gz", "ftp://files.example.org/x.gz",
       "ftp://files.example.org/x.gz"},
      {"www gets a scheme", "www.example.com/x?y=1", "www.example.com/x?y=1",
       "http://www.example.com/x?y=1"},
      {"full stop after it", "http://example.org/a.", "http://example.org/a",
       "http://example.org/a"},
      {"in brackets", "(www.example.com)", "www.example.com", "http://www.example.com"},
      {"bracket it opened", "http://en.example.org/Foo_(bar)", "http://en.example.org/Foo_(bar)",
       "http://en.example.org/Foo_(bar)"},
      {"after an equals sign and quote", "href='http://a.org/'>", "http://a.org/", "http://a.org/"},
      {"other letters escaped", "http://caf\xC3\xA9.example/", "http://caf\xC3\xA9.example/",
       "http://caf%C3%A9.example/"},
      {"scheme alone", "http://", nullptr, nullptr},
      {"www alone", "www.", nullptr, nullptr},
      {"www without a dotted host", "www.example", nullptr, nullptr},
      {"no scheme", "example.org", nullptr, nullptr},
      {"inside a word", "xhttp://example.org", nullptr, nullptr},
      {"a scheme name only", "x-scheme-handler/http", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    const std::u32string word = plat::acrobat::DecodeUtf8(row.word);
    std::optional<plat::acrobat::WebAddress> found = plat::acrobat::FindWebAddress(word);
    // A mismatch ends the whole test here, so past the next line a row's address and URI are not
    // null.
    ASSERT_EQ(found.has_value(), row.address != nullptr) << row.name;
    if (!found) continue;
    EXPECT_EQ(plat::acrobat::EncodeUtf8(word.substr(found->first, found->last - found->first + 1)),
              row.address)
        << row.name;
    EXPECT_EQ(found->uri, row.uri) << row.name;
  }
}

}  // namespace
