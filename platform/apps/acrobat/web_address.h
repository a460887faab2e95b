// Web addresses as they stand in text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace plat::acrobat {

struct WebAddress {
  size_t first = 0, last = 0;  // the address's characters inside the word, both included
  std::string uri;             // what a link to it opens
};

// The web address a word holds: one beginning with "http://", "https://" or "ftp://" (any
// letter case) and something after it, or with "www." and a host name with a dot in it,
// where no letter or digit stands right before it. Punctuation after it (brackets, quotes,
// a full stop, a comma...) is not part of it; a closing bracket is when the address opened
// one. The URI of a "www." address gets
// "http://" in front; characters beyond ASCII are written in their %-escaped UTF-8 form.
std::optional<WebAddress> FindWebAddress(const std::u32string& word);

}  // namespace plat::acrobat
