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
    const bool blank = w.lineEnd ? !EndsWithHyphen(w) : w.blankAfter;
    if (blank) {
      page.text.push_back(U' ');
      page.origins.push_back({});
    }
  }
  // Searched in canonical decomposition, each character keeping where it came from.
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

std::u32string Folded(std::u32string text) {
  for (char32_t& c : text)
    c = FoldCase(c);
  return text;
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
  std::u32string needle = Normalized(text);
  if (needle.empty()) return std::nullopt;
  if (!options.caseSensitive) needle = Folded(needle);
  const int32_t pages = doc.PageCount();
  for (int32_t page = std::max(fromPage, 0); page < pages; ++page) {
    const std::vector<Word>& words = doc.Words(page);
    PageText pageText = BuildPageText(words);
    std::u32string hay = options.caseSensitive ? pageText.text : Folded(pageText.text);
    size_t from = page == fromPage ? fromOffset : 0;
    while (from + needle.size() <= hay.size()) {
      auto at = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(),
                            needle.begin(), needle.end());
      if (at == hay.end()) break;
      const size_t start = static_cast<size_t>(at - hay.begin());
      const size_t end = start + needle.size();
      // A hit never splits a letter from its combining marks ("o" is not found in "ö").
      bool whole =
          !IsCombiningMark(hay[start]) && (end == hay.size() || !IsCombiningMark(hay[end]));
      if (whole && options.wholeWords) {
        if (start > 0 && IsWordCharacter(needle.front()) && IsWordCharacter(hay[start - 1]))
          whole = false;
        if (end < hay.size() && IsWordCharacter(needle.back()) && IsWordCharacter(hay[end]))
          whole = false;
      }
      if (whole) {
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
      from = start + 1;
    }
  }
  return std::nullopt;
}

}  // namespace plat::acrobat
