#include "search.h"

#include <algorithm>
#include <cmath>

#include "text_normal.h"
#include "text_utf.h"

namespace plat::acrobat {

namespace {

// One character of a page's searchable text: the word and character it comes from, or a
// blank put between two words (word -1).
struct Origin {
  int32_t word = -1;
  int32_t character = -1;
  // A hyphen that breaks a word at a line end: read as the word's letters, the hyphen is there
  // or not ("sus-" "pend" is found as "suspend" and as "sus-pend").
  bool lineBreakHyphen = false;
};

struct PageText {
  std::u32string text;
  std::vector<Origin> origins;
};

bool EndsWithHyphen(const Word& w) {
  if (w.chars.empty()) return false;
  const char32_t last = w.chars.back();
  return last == U'-' || last == U'\u2010' || last == U'\u00AD';
}

PageText BuildPageText(const std::vector<Word>& words) {
  PageText page;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    for (size_t c = 0; c < w.chars.size(); ++c) {
      // A soft hyphen is not shown unless a line breaks there; it never counts.
      if (w.chars[c] == U'\u00AD') continue;
      page.text.push_back(w.chars[c]);
      page.origins.push_back({int32_t(i), int32_t(c)});
    }
    if (i + 1 == words.size()) break;
    // A line end reads as a blank, except after a hyphen that splits a word.
    const bool breaks = w.lineEnd && EndsWithHyphen(w);
    if (breaks && w.chars.back() != U'\u00AD' && !page.origins.empty())
      page.origins.back().lineBreakHyphen = true;
    const bool blank = w.lineEnd ? !breaks : w.blankAfter;
    if (blank) {
      page.text.push_back(U' ');
      page.origins.push_back({});
    }
  }
  // Searched in compatibility decomposition, each character keeping where it came from.
  std::vector<size_t> from;
  page.text = Decomposed(page.text, &from);
  std::vector<Origin> origins(from.size());
  for (size_t k = 0; k < from.size(); ++k)
    origins[k] = page.origins[from[k]];
  page.origins = std::move(origins);
  return page;
}

std::u32string Normalized(const std::string& text) {
  std::u32string out;
  bool blank = false;
  for (char32_t c : DecodeUtf8(text)) {
    if (IsBlank(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(U' ');
    blank = false;
    out.push_back(c);
  }
  return Decomposed(out);
}

// A text as the search compares it, each character with the place in the original text it
// comes from. Both the text searched for and the page's text go through it, so that whatever
// it does to characters (letter case; a change that makes one character several, or several
// one, keeps the place of the first it came from) applies alike to both sides.
struct Comparable {
  std::u32string text;
  std::vector<size_t> source;  // for each character, its place in the original
};

Comparable ComparableText(const std::u32string& text, bool caseSensitive) {
  Comparable out;
  out.text.reserve(text.size());
  out.source.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.text.push_back(caseSensitive ? text[i] : FoldCase(text[i]));
    out.source.push_back(i);
  }
  return out;
}

// The end (one past) of `needle` found at `first` of `hay`, or nullopt. A hyphen that breaks a
// word at a line end (`optional`) is matched when the needle has it and passed over otherwise.
template <typename Optional>
std::optional<size_t> MatchAt(const std::u32string& hay, size_t first, const std::u32string& needle,
                              const Optional& optional) {
  if (first >= hay.size() || hay[first] != needle.front()) return std::nullopt;
  size_t h = first;
  for (size_t n = 0; n < needle.size();) {
    if (h >= hay.size()) return std::nullopt;
    if (hay[h] == needle[n]) {
      ++h, ++n;
    } else if (n > 0 && optional(h)) {
      ++h;
    } else {
      return std::nullopt;
    }
  }
  return h;
}

Box Union(const Box& a, const Box& b) {
  return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
          std::max(a.top, b.top)};
}

}  // namespace

double TextHit::Top() const {
  if (boxes.empty()) return 0;
  double top = boxes.front().top;
  for (const Box& b : boxes)
    top = std::max(top, b.top);
  return top;
}

std::u32string SearchableText(const std::vector<Word>& words) {
  return BuildPageText(words).text;
}

std::optional<TextHit> FindText(Document& doc, const std::string& text,
                                const SearchOptions& options, int32_t fromPage, size_t fromOffset) {
  const std::u32string needle = ComparableText(Normalized(text), options.caseSensitive).text;
  if (needle.empty()) return std::nullopt;
  const int32_t pages = doc.PageCount();
  for (int32_t page = std::max(fromPage, 0); page < pages; ++page) {
    const std::vector<Word>& words = doc.Words(page);
    const PageText pageText = BuildPageText(words);
    const Comparable comparable = ComparableText(pageText.text, options.caseSensitive);
    const std::u32string& hay = comparable.text;
    // The place to go on from is one of the page's text; the search goes on from the first
    // character that comes from there or after.
    size_t from = 0;
    if (page == fromPage)
      from = static_cast<size_t>(
          std::lower_bound(comparable.source.begin(), comparable.source.end(), fromOffset) -
          comparable.source.begin());
    auto optional = [&](size_t k) {
      return pageText.origins[comparable.source[k]].lineBreakHyphen;
    };
    for (; from + needle.size() <= hay.size(); ++from) {
      const std::optional<size_t> match = MatchAt(hay, from, needle, optional);
      if (!match) continue;
      const size_t first = from;
      const size_t last = *match;
      // A hit never splits a letter from its combining marks ("o" is not found in "ö").
      bool whole =
          !IsCombiningMark(hay[first]) && (last == hay.size() || !IsCombiningMark(hay[last]));
      if (whole && options.wholeWords) {
        if (first > 0 && IsWordCharacter(needle.front()) && IsWordCharacter(hay[first - 1]))
          whole = false;
        if (last < hay.size() && IsWordCharacter(needle.back()) && IsWordCharacter(hay[last]))
          whole = false;
      }
      if (whole) {
        // Back to the page's text: from the first character the hit comes from to the one
        // before the character after it.
        const size_t start = comparable.source[first];
        const size_t end = last < hay.size() ? comparable.source[last] : pageText.text.size();
        TextHit hit;
        hit.page = page;
        hit.start = start;
        hit.end = end;
        int32_t lastWord = -1;
        for (size_t k = start; k < end; ++k) {
          const Origin& o = pageText.origins[k];
          if (o.word < 0) continue;
          const Box& box = words[size_t(o.word)].charBoxes[size_t(o.character)];
          if (o.word != lastWord)
            hit.boxes.push_back(box);
          else
            hit.boxes.back() = Union(hit.boxes.back(), box);
          lastWord = o.word;
        }
        return hit;
      }
    }
  }
  return std::nullopt;
}

}  // namespace plat::acrobat
