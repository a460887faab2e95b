// The texts the control is given: an FTP address and an operation text. Pure functions,
// no network and no files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat::inet {

struct FtpAddress {
  bool hasScheme = false;  // the text began with "ftp://"
  std::string host;        // without brackets for an IPv6 literal
  int port = 21;
  std::optional<std::string> user;      // present when the address carried a user part
  std::optional<std::string> password;  // present when the address carried ":password"
};

// Parses "ftp://[user][:password]@host[:port][/...]" or a bare "host[:port]" (blanks at
// both ends ignored). Names may hold ":" and "@": the credentials end at the last "@"
// before the host, and when the control already holds a user name and password that spell
// them exactly (user ":" password, user alone, or ":" password) those are taken as they are;
// otherwise the user name ends at the first ":". nullopt for anything else (another scheme,
// no host, a bad port). Nothing of the text goes into a message: it may hold a password.
std::optional<FtpAddress> ParseAddress(const std::string& text, const std::string& knownUser,
                                       const std::string& knownPassword);

// An operation text: the verb (upper case) and the text after the blank that follows it.
struct Operation {
  std::string verb;
  std::string rest;
};
Operation SplitOperation(const std::string& text);

// The ways to cut `rest` at one blank into two non-empty names, leftmost cut first.
// A text whose first name is quoted ("a b" c) has exactly one cut, after the closing quote,
// and the quotes are removed from that name (and from the second when it is quoted).
std::vector<std::pair<std::string, std::string>> NamePairs(const std::string& rest);

// The remote working folder the control keeps between commands.
class RemoteFolder {
 public:
  // Changes to `path` (absolute when it begins with "/" or "\", else relative to the
  // current folder); ".", empty pieces and blanks around the whole text are dropped, ".."
  // climbs one level.
  RemoteFolder ChangedTo(const std::string& path) const;
  // The path part of a URL for a name inside this folder ("" for the folder itself, which
  // then ends in "/"): every piece percent-encoded, an absolute folder led by "%2F" so that
  // a single CWD takes it from the server's root.
  std::string UrlPath(const std::string& name) const;
  bool operator==(const RemoteFolder&) const = default;

 private:
  bool absolute_ = false;
  std::vector<std::string> pieces_;
};

// Percent-encodes every byte but letters, digits and "-._~".
std::string PercentEncode(const std::string& text);

}  // namespace plat::inet
