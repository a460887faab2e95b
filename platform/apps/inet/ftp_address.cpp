#include "ftp_address.h"

#include <cctype>

namespace plat::inet {
namespace {

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// "host[:port]" or "[v6]:port"; false when it is no host.
bool ParseHostPort(const std::string& text, FtpAddress& out) {
  std::string host = text;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return false;
    std::string after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
  }
  if (host.empty()) return false;
  for (char c : host)
    if (c == ' ' || c == '@' || c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int n = std::stoi(port);
    if (n < 1 || n > 65535) return false;
    out.port = n;
  }
  out.host = host;
  return true;
}

}  // namespace

std::optional<FtpAddress> ParseAddress(const std::string& text, const std::string& knownUser,
                                       const std::string& knownPassword) {
  std::string rest = TrimBlanks(text);
  FtpAddress out;
  if (StartsWithNoCase(rest, "ftp://")) {
    out.hasScheme = true;
    rest = rest.substr(6);
  } else if (rest.find("://") != std::string::npos) {
    return std::nullopt;
  }

  // Credentials the control holds already, in the forms the address is built from.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> known = {
      {knownUser, knownPassword}, {knownUser, std::nullopt}, {std::nullopt, knownPassword}};
  bool taken = false;
  for (const auto& [user, password] : known) {
    if ((user && user->empty()) || (password && password->empty())) continue;
    std::string prefix = user.value_or("") + (password ? ":" + *password : "") + "@";
    if (rest.compare(0, prefix.size(), prefix) == 0 &&
        rest.find('@', prefix.size()) == std::string::npos) {
      out.user = user.value_or("");
      if (password) out.password = *password;
      rest = rest.substr(prefix.size());
      taken = true;
      break;
    }
  }
  if (!taken) {
    size_t at = rest.rfind('@');
    if (at != std::string::npos) {
      std::string info = rest.substr(0, at);
      size_t colon = info.find(':');
      out.user = info.substr(0, colon);
      if (colon != std::string::npos) out.password = info.substr(colon + 1);
      rest = rest.substr(at + 1);
    }
  }

  size_t slash = rest.find('/');
  if (!ParseHostPort(rest.substr(0, slash), out)) return std::nullopt;
  return out;
}

Operation SplitOperation(const std::string& text) {
  std::string t = TrimBlanks(text);
  size_t blank = t.find(' ');
  Operation op;
  op.verb = t.substr(0, blank);
  for (char& c : op.verb)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (blank != std::string::npos) op.rest = t.substr(blank + 1);
  return op;
}

std::vector<std::pair<std::string, std::string>> NamePairs(const std::string& rest) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto unquote = [](std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
  };
  if (!rest.empty() && rest[0] == '"') {
    size_t close = rest.find('"', 1);
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ' ')
      return pairs;
    std::string second = unquote(TrimBlanks(rest.substr(close + 2)));
    if (close > 1 && !second.empty()) pairs.emplace_back(rest.substr(1, close - 1), second);
    return pairs;
  }
  for (size_t i = rest.find(' '); i != std::string::npos; i = rest.find(' ', i + 1)) {
    std::string first = rest.substr(0, i);
    std::string second = unquote(rest.substr(i + 1));
    if (!TrimBlanks(first).empty() && !TrimBlanks(second).empty())
      pairs.emplace_back(first, second);
  }
  return pairs;
}

RemoteFolder RemoteFolder::ChangedTo(const std::string& path) const {
  std::string p = TrimBlanks(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  RemoteFolder next = *this;
  if (!p.empty() && p[0] == '/') {
    next.absolute_ = true;
    next.pieces_.clear();
  }
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string piece = p.substr(start, end - start);
    if (piece == "..") {
      if (!next.pieces_.empty() && next.pieces_.back() != "..")
        next.pieces_.pop_back();
      else if (!next.absolute_)
        next.pieces_.push_back(piece);
    } else if (!piece.empty() && piece != ".") {
      next.pieces_.push_back(piece);
    }
    start = end + 1;
  }
  return next;
}

std::string RemoteFolder::UrlPath(const std::string& name) const {
  std::vector<std::string> pieces;
  for (const std::string& piece : pieces_)
    pieces.push_back(PercentEncode(piece));
  // A name may itself name a folder on the way ("sub/a.pdf").
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  std::string file;
  size_t start = 0;
  while (start < n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    std::string piece = n.substr(start, end - start);
    if (!piece.empty()) {
      if (!file.empty()) pieces.push_back(PercentEncode(file));
      file = piece;
    }
    start = end + 1;
  }
  std::string folder;
  for (const std::string& piece : pieces)
    folder += (folder.empty() ? "" : "/") + piece;
  if (absolute_) return "%2F" + folder + "/" + PercentEncode(file);
  if (folder.empty()) return PercentEncode(file);
  return folder + "/" + PercentEncode(file);
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace plat::inet
