/*
 * Reads and writes values in ini files, treating a file as a list of lines. A read loads the whole
 * file, gathers the lines of the section and takes the first line whose key matches. A write loads
 * the lines, changes, adds or removes a single key, and puts the whole file back, so comments and
 * other sections stay. The win.ini functions pass that file's path to the same code.
 */
#include "win/profile.h"

#include <vector>

#include "automation/text.h"
#include "win/fsutil.h"
#include "win/root.h"

namespace plat {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Blanks are trimmed before the quotes are taken off and not after, so quoting is how a value
// keeps blanks at its ends.
std::string Unquote(std::string_view v) {
  v = TrimBlanks(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

// A line end at the end of the text adds no empty line: "a\r\nb\r\n" gives just "a" and "b".
// WriteIniString relies on this, as otherwise the file would grow by a line at each write.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  // Text after the first closing bracket is ignored, so "[ fonts ] x" names the section "fonts".
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(1, close - 1));
}

// The key of a key=value line.
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  // The first "=" ends the key: "a=b=c" has the key "a" and the value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(0, eq));
}

// The lines inside every section named `section` (without their headers), in file order;
// none when the file cannot be read.
std::vector<std::string> SectionLinesOf(const std::optional<std::string>& text,
                                        std::string_view section) {
  std::vector<std::string> inside;
  if (!text) return inside;
  bool inSection = false;
  for (std::string& line : SplitLines(*text)) {
    if (auto s = SectionOf(line)) {
      inSection = EqualsNoCase(*s, TrimBlanks(section));
      continue;
    }
    if (inSection) inside.push_back(std::move(line));
  }
  return inside;
}

std::vector<std::string> SectionLines(const std::filesystem::path& file, std::string_view section) {
  return SectionLinesOf(detail::ReadWholeFile(file), section);
}

std::string ValueIn(const std::vector<std::string>& lines, std::string_view key,
                    std::string_view def) {
  for (const std::string& line : lines) {
    auto k = KeyOf(line);
    // The first match wins, even with an empty value; the default is only for a key that is not
    // there.
    if (k && EqualsNoCase(*k, TrimBlanks(key)))
      return Unquote(std::string_view(line).substr(line.find('=') + 1));
  }
  return Unquote(def);
}

}  // namespace

std::string GetIniString(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, std::string_view def) {
  return ValueIn(SectionLines(file, section), key, def);
}

std::vector<std::string> GetIniStrings(const std::filesystem::path& file,
                                       const std::vector<IniQuery>& queries) {
  // One read for all queries also means that the values belong to the same state of the file.
  const std::optional<std::string> text = detail::ReadWholeFile(file);
  std::vector<std::string> values;
  for (const IniQuery& q : queries)
    values.push_back(ValueIn(SectionLinesOf(text, q.section), q.key, q.def));
  return values;
}

std::vector<std::string> GetIniKeys(const std::filesystem::path& file, std::string_view section) {
  std::vector<std::string> keys;
  // A line such as "=x" has an empty key and is left out; a key that is repeated is listed again.
  for (const std::string& line : SectionLines(file, section))
    if (auto k = KeyOf(line); k && !k->empty()) keys.emplace_back(*k);
  return keys;
}

bool WriteIniString(const std::filesystem::path& file, std::string_view section,
                    std::string_view key, const std::optional<std::string>& value) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = detail::ReadWholeFile(file);
    // A file that exists but cannot be read must stop the write, or its contents would be replaced
    // by the one new key.
    if (!text) return false;
    lines = SplitLines(*text);
  }
  std::string sectionName(TrimBlanks(section));
  std::string keyName(TrimBlanks(key));
  std::string newLine = keyName + "=" + value.value_or("");

  // Find the section and, inside it, the key.
  std::optional<size_t> sectionLine;
  std::optional<size_t> keyLine;
  // Only the first section of this name is edited. A key added there comes before one in a later
  // section of the same name, so a read finds the new value first.
  size_t sectionEnd = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto s = SectionOf(lines[i])) {
      if (sectionLine) {
        sectionEnd = i;
        break;
      }
      if (EqualsNoCase(*s, sectionName)) sectionLine = i;
      continue;
    }
    if (sectionLine && !keyLine) {
      auto k = KeyOf(lines[i]);
      if (k && EqualsNoCase(*k, keyName)) keyLine = i;
    }
  }
  if (keyLine) {
    // KeyOf has a value for this line, as keyLine is set only where it found a key.
    if (value) {
      // The key keeps the spelling it has in the file.
      lines[*keyLine] = std::string(*KeyOf(lines[*keyLine])) + "=" + *value;
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*keyLine));
    }
  } else if (value) {
    if (sectionLine) {
      // After the last non-empty line of the section.
      size_t at = sectionEnd;
      // With the header at 0, "a=1" at 1, a blank line at 2 and the next header at 3, `at` goes
      // from 3 to 2 and the new key lands before the blank line.
      while (at > *sectionLine + 1 && TrimBlanks(lines[at - 1]).empty())
        --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
    } else {
      // An empty line sets the new section off from the text before it.
      if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + sectionName + "]");
      lines.push_back(newLine);
    }
  } else {
    // The file is not rewritten, nor created when it was absent.
    return true;  // nothing to remove
  }
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  // Profiles are the root's (win.ini, its settings, spool records): its owner's alone.
  return detail::WriteFileAtomically(file, out, true, detail::kPrivateFile);
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def) {
  return GetIniString(WinIniFile(), section, key, def);
}

uint32_t GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string& buffer) {
  // Without this check size() - 1 would wrap around to a huge number.
  if (buffer.empty()) return 0;
  std::string text = GetProfileString(section, key, def);
  // A buffer of 4 takes "hel" of "hello" and the NUL, and the call returns 3.
  if (text.size() > buffer.size() - 1) text.resize(buffer.size() - 1);
  // As many characters are put in as are taken out, so the size of the buffer does not change.
  buffer.replace(0, text.size(), text);
  buffer[text.size()] = '\0';
  return static_cast<uint32_t>(text.size());
}

bool WriteProfileString(std::string_view section, std::string_view key,
                        const std::optional<std::string>& value) {
  return WriteIniString(WinIniFile(), section, key, value);
}

}  // namespace plat
