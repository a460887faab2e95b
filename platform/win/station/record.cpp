/*
 * Turns a WindowRecord into lines of text and back, touching only memory; Store and Load in
 * station.cpp do the file work. FormatRecord writes a magic line, then one "key value" line per
 * field, then the controls and the inbox, and closes with "end". ParseRecord cuts the text at
 * newlines and picks a field by its key, using Number, Words and StyleFrom to check values. Any
 * line it refuses drops the whole record, so a caller never sees a half-filled one. A change to
 * either function has to be matched in the other.
 */
#include "win/station/record.h"

#include <charconv>
#include <sstream>

#include "win/fsutil.h"

namespace plat::station {

namespace {

// Compared whole by ParseRecord, so changing it makes every record already on disk unreadable.
constexpr std::string_view kMagic = "folivex-window 1";

const char* StyleName(ButtonStyle s) {
  switch (s) {
    case ButtonStyle::kPush:
      return "push";
    case ButtonStyle::kDefault:
      return "default";
    case ButtonStyle::kCheckBox:
      return "check";
    case ButtonStyle::kNone:
      break;
  }
  // Also reached by a value outside the enum, so a control line still gets a word that StyleFrom
  // accepts.
  return "none";
}

std::optional<ButtonStyle> StyleFrom(std::string_view s) {
  if (s == "none") return ButtonStyle::kNone;
  if (s == "push") return ButtonStyle::kPush;
  if (s == "default") return ButtonStyle::kDefault;
  if (s == "check") return ButtonStyle::kCheckBox;
  return std::nullopt;
}

const char* StateName(WindowState s) {
  switch (s) {
    case WindowState::kEnded:
      return "ended";
    case WindowState::kClosed:
      return "closed";
    case WindowState::kOpen:
      break;
  }
  return "open";
}

template <typename T>
bool Number(std::string_view s, T& out) {
  // The whole word must be the number: "12x" and a value too large for T both fail. In the "12x"
  // case `out` has already been set to 12, so callers must not use it after false.
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits off the first `n` blank-separated words; the rest of the line is left in `rest`.
bool Words(std::string_view line, size_t n, std::vector<std::string_view>& words,
           std::string_view& rest) {
  words.clear();
  while (words.size() < n) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      // The last wanted word may end the line without a blank. With n = 3, "273 1 0" gives three
      // words and an empty rest, while "273 1" fails here at its second word.
      if (words.size() + 1 != n) return false;
      words.push_back(line);
      line = {};
      break;
    }
    words.push_back(line.substr(0, blank));
    line.remove_prefix(blank + 1);
  }
  rest = line;
  return true;
}

// A field as written (escaped); a "%" that starts no escape reads as itself.
std::string Field(std::string_view s) {
  return *detail::PercentUnescape(s, false);
}

}  // namespace

std::string FormatRecord(const WindowRecord& w) {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "handle " << w.handle << "\n";
  out << "owner " << w.ownerPid << " " << w.ownerStart << "\n";
  // Left out when empty; the parsed record then keeps an empty caller, which BelongsToCall accepts
  // for every call.
  if (!w.caller.empty()) out << "caller " << detail::PercentEscape(w.caller) << "\n";
  out << "class " << detail::PercentEscape(w.className) << "\n";
  out << "title " << detail::PercentEscape(w.title) << "\n";
  out << "visible " << (w.visible ? 1 : 0) << "\n";
  out << "state " << StateName(w.state) << "\n";
  out << "result " << w.result << "\n";
  out << "focus " << w.focus << "\n";
  out << "activation " << w.activation << "\n";
  for (const Control& c : w.controls) {
    // The class name goes last because the parser takes the rest of the line for it, after five
    // words split at single blanks.
    out << "control " << c.id << " " << StyleName(c.style) << " " << (c.checked ? 1 : 0) << " "
        << c.caret << " " << (c.selected ? 1 : 0) << " " << detail::PercentEscape(c.className)
        << "\n";
    out << "caption " << detail::PercentEscape(c.caption) << "\n";
    out << "text " << detail::PercentEscape(c.text) << "\n";
  }
  for (const Message& m : w.inbox)
    out << "message " << m.msg << " " << m.wParam << " " << m.lParam << " "
        << detail::PercentEscape(m.text) << "\n";
  out << "end\n";
  return out.str();
}

std::optional<WindowRecord> ParseRecord(std::string_view text) {
  WindowRecord w;
  bool first = true, ended = false, haveHandle = false;
  std::vector<std::string_view> words;
  std::string_view rest;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // An empty text never enters the loop and fails on the missing "end" below, so an emptied
    // record is no window either.
    if (nl == std::string_view::npos) return std::nullopt;  // a line without its end
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (ended) return std::nullopt;  // text after "end"
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    size_t blank = line.find(' ');
    // A field with an empty value still has its blank ("title "), so only a bare key is refused.
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, blank);
    std::string_view value = line.substr(blank + 1);
    bool ok = true;
    if (key == "handle") {
      ok = Number(value, w.handle);
      haveHandle = ok;
    } else if (key == "owner") {
      ok = Words(value, 2, words, rest) && rest.empty() && Number(words[0], w.ownerPid) &&
           Number(words[1], w.ownerStart);
    } else if (key == "caller") {
      w.caller = Field(value);
    } else if (key == "class") {
      w.className = Field(value);
    } else if (key == "title") {
      w.title = Field(value);
    } else if (key == "visible") {
      w.visible = value == "1";
    } else if (key == "state") {
      if (value == "open")
        w.state = WindowState::kOpen;
      else if (value == "ended")
        w.state = WindowState::kEnded;
      else if (value == "closed")
        w.state = WindowState::kClosed;
      else
        ok = false;
    } else if (key == "result") {
      ok = Number(value, w.result);
    } else if (key == "focus") {
      ok = Number(value, w.focus);
    } else if (key == "activation") {
      ok = Number(value, w.activation);
    } else if (key == "control") {
      Control c;
      // For "7 check 1 0 0 Button" the id is 7, the style kCheckBox, checked is true, the caret 0,
      // selected false and the class "Button". Words comes first in the chain because the indexing
      // relies on its five words.
      ok = Words(value, 5, words, rest) && Number(words[0], c.id) && Number(words[3], c.caret);
      if (ok) {
        auto style = StyleFrom(words[1]);
        ok = style.has_value();
        if (ok) c.style = *style;
        c.checked = words[2] == "1";
        c.selected = words[4] == "1";
        c.className = Field(rest);
        w.controls.push_back(std::move(c));
      }
    } else if (key == "caption" || key == "text") {
      // These lines carry no control id: they belong to the latest control line, so one that comes
      // before any control is refused.
      ok = !w.controls.empty();
      if (ok)
        (key == "caption" ? w.controls.back().caption : w.controls.back().text) = Field(value);
    } else if (key == "message") {
      Message m;
      ok = Words(value, 3, words, rest) && Number(words[0], m.msg) && Number(words[1], m.wParam) &&
           Number(words[2], m.lParam);
      if (ok) {
        m.text = Field(rest);
        w.inbox.push_back(std::move(m));
      }
    }  // unknown keys are skipped: a later version may add lines
    if (!ok) return std::nullopt;
  }
  // Only the handle and "end" are required; other absent fields keep their defaults from
  // WindowRecord.
  if (!ended || !haveHandle) return std::nullopt;
  return w;
}

}  // namespace plat::station
