#include "print/postscript.h"

#include <cstdio>
#include <regex>

namespace plat {

std::string PostScriptString(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

std::string Utf16Hex(char32_t c) {
  char buffer[16];
  if (c > 0xFFFF) {
    c -= 0x10000;
    std::snprintf(buffer, sizeof buffer, "%04X%04X", unsigned(0xD800 + (c >> 10)),
                  unsigned(0xDC00 + (c & 0x3FF)));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
  }
  return buffer;
}

DistillerSecurity DistillerSecurityOf(const std::string& jobOptions) {
  static const std::regex owner(R"(/OwnerPassword\s*\(([^()\\]*)\))");
  static const std::regex user(R"(/UserPassword\s*\(([^()\\]*)\))");
  static const std::regex permissions(R"(/Permissions\s+(-?[0-9]{1,11}))");
  DistillerSecurity security;
  std::smatch m;
  if (std::regex_search(jobOptions, m, owner)) security.ownerPassword = m[1].str();
  if (std::regex_search(jobOptions, m, user)) security.userPassword = m[1].str();
  security.encrypts = !security.ownerPassword.empty() || !security.userPassword.empty();
  if (std::regex_search(jobOptions, m, permissions)) security.permissions = std::stoll(m[1].str());
  return security;
}

}  // namespace plat
