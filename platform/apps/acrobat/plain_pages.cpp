#include "plain_pages.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plat::acrobat {

namespace {

// Thrown inside the reader when the file is not plain; the count is then left to qpdf.
struct NotPlain {};

[[noreturn]] void GiveUp() {
  throw NotPlain{};
}

void Require(bool condition) {
  if (!condition) GiveUp();
}

// What the catalogue is read for.
constexpr std::string_view kCatalogueKeys[] = {"Pages"};

// Limits beyond which a file is not read here (qpdf reads it).
// Object numbers: at most 16 M, and no more than the file's bytes and some, so that a small
// file cannot claim a table the size of a large one.
constexpr int64_t kMaxObjects = int64_t(1) << 24;
constexpr int64_t kObjectsBeyondSize = 65536;
constexpr size_t kMaxDepth = 256;         // nodes of the page tree, one inside the other
constexpr int kMaxNesting = 64;           // arrays and dictionaries, one inside the other
constexpr size_t kKeptObjectStreams = 4;  // decoded object streams kept for the next kids
constexpr size_t kKeptPieces = 4;         // pieces of the file kept for the next objects
constexpr size_t kMaxWord = 1 << 16;      // a number, keyword or name of more is not read here

// The classes of bytes: white space, delimiters, and the rest (regular).
// Control characters other than white space are odd: nothing here reads them outside strings.
enum : uint8_t { kRegular = 0, kSpace = 1, kDelimiter = 2, kOdd = 3 };
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 0x21; ++c)
    classes[size_t(c)] = kOdd;
  classes[0x7f] = kOdd;
  for (unsigned char c : std::string_view(" \t\n\r\f"))
    classes[c] = kSpace;
  for (unsigned char c : std::string_view("()<>[]{}/%"))
    classes[c] = kDelimiter;
  return classes;
}();
bool IsSpace(char c) {
  return kClasses[static_cast<unsigned char>(c)] == kSpace;
}
bool IsRegular(char c) {
  return kClasses[static_cast<unsigned char>(c)] == kRegular;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An unsigned decimal number of at most 18 digits and nothing else; nullopt for anything else.
std::optional<int64_t> Digits(std::string_view word) {
  if (word.empty() || word.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : word) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Ref {
  int64_t number = 0;
  int64_t generation = 0;
};

enum class Kind { kInteger, kReal, kBool, kNull, kName, kString, kArray, kDictionary, kRef };

// One value as read: scalars with their value, arrays and dictionaries by the span of their
// text (read again when wanted).
struct Item {
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  Ref ref;
  std::string name;  // a name, decoded, without its slash
  size_t begin = 0, end = 0;
};

using Dictionary = std::vector<std::pair<std::string, Item>>;

// What the walk of the page tree reads of a node or kid.
struct TreeEntry {
  enum Type { kOther, kPage, kPages } type = kOther;
  bool parent = false;
  std::optional<size_t> kids;  // where its /Kids array starts
};

const Item* Find(const Dictionary& dict, std::string_view key) {
  for (const auto& [k, v] : dict)
    if (k == key) return &v;
  return nullptr;
}

bool NameIs(const Dictionary& dict, std::string_view key, std::string_view name) {
  const Item* item = Find(dict, key);
  return item && item->kind == Kind::kName && item->name == name;
}

// A piece's checksum, to tell whether it is read again as it was (not against a file made to
// deceive it: against a change by accident).
uint64_t PieceSum(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

// The bytes of `pieceBytes` at piece `index` of `file`; fewer when the file ends there or is
// shorter than it was.
std::string ReadPiece(const FileBytes& file, size_t pieceBytes, size_t index) {
  const size_t start = index * pieceBytes;
  std::string bytes(std::min<uint64_t>(pieceBytes, file.Size() - start), '\0');
  bytes.resize(file.Read(start, bytes.data(), bytes.size()));
  return bytes;
}

// The file's bytes as the count reads them: pieces of `pieceBytes` at multiples of it, each
// read when an object first needs it, the last few kept. Each piece's checksum is kept: a
// piece read again must be as it was, and the caller may check the file against them after.
class Pieces {
 public:
  using Piece = std::shared_ptr<const std::string>;

  Pieces(const FileBytes& file, size_t pieceBytes)
      : file_(file), size_(file.Size()), pieceBytes_(pieceBytes) {
    Require(pieceBytes_ > 0 && pieceBytes_ <= UINT_MAX);
    sums_.resize(size_ / pieceBytes_ + 1);
  }

  size_t size() const { return size_; }

  // The piece that holds `at` (before size()), and where it starts.
  Piece At(size_t at, size_t& start) {
    const size_t index = at / pieceBytes_;
    start = index * pieceBytes_;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first != index) continue;
      if (it != kept_.begin()) std::rotate(kept_.begin(), it, it + 1);
      return kept_.front().second;
    }
    auto piece = std::make_shared<std::string>(ReadPiece(file_, pieceBytes_, index));
    Require(piece->size() == std::min(pieceBytes_, size_ - start));
    const uint64_t sum = PieceSum(*piece);
    Require(!sums_[index] || *sums_[index] == sum);
    sums_[index] = sum;
    if (kept_.size() == kKeptPieces) kept_.pop_back();
    kept_.emplace(kept_.begin(), index, std::move(piece));
    return kept_.front().second;
  }

  CountedPieces Counted() const {
    CountedPieces counted;
    counted.fileSize = size_;
    counted.pieceBytes = pieceBytes_;
    for (size_t index = 0; index < sums_.size(); ++index)
      if (sums_[index]) counted.sums.emplace_back(index, *sums_[index]);
    return counted;
  }

 private:
  const FileBytes& file_;
  size_t size_;
  size_t pieceBytes_;
  std::vector<std::pair<size_t, Piece>> kept_;  // the last used first
  std::vector<std::optional<uint64_t>> sums_;   // by piece, once read
};

// A reader of PDF objects in one text: the file, read in pieces, or a decoded object stream
// in memory. Positions are the text's own (offsets in the file). It takes only the syntax it
// is sure of and gives up on anything else.
class Reader {
 public:
  // A text in memory.
  Reader(std::string_view text, size_t pos) : piece_(text), size_(text.size()), pos_(pos) {
    Require(pos <= size_);
  }
  // The file.
  Reader(Pieces& file, size_t pos) : pieces_(&file), size_(file.size()), pos_(pos) {
    Require(pos <= size_);
  }

  size_t pos() const { return pos_; }
  void Seek(size_t pos) {
    Require(pos <= size_);
    pos_ = pos;
  }
  // Another reader of the same text.
  Reader At(size_t pos) const {
    Reader r = pieces_ ? Reader(*pieces_, pos) : Reader(piece_, pos);
    r.held_ = held_;
    r.piece_ = piece_;
    r.base_ = base_;
    return r;
  }
  size_t size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }
  char Peek() { return AtEnd() ? '\0' : Byte(pos_); }

  // The byte at `at` (before size()).
  char Byte(size_t at) {
    const size_t k = at - base_;
    return k < piece_.size() ? piece_[k] : Load(at);
  }
  // The `n` bytes at the position (at most a piece's): in the piece at hand, or copied into
  // `copy` when they lie across pieces.
  const char* Bytes(size_t n, char* copy) {
    Require(size_ - pos_ >= n);
    const size_t k = pos_ - base_;
    if (k < piece_.size() && piece_.size() - k >= n) return piece_.data() + k;
    for (size_t i = 0; i < n; ++i)
      copy[i] = Byte(pos_ + i);
    return copy;
  }
  // Whether `literal` stands at the position.
  bool Sees(std::string_view literal) {
    if (size_ - pos_ < literal.size()) return false;
    for (size_t k = 0; k < literal.size(); ++k)
      if (Byte(pos_ + k) != literal[k]) return false;
    return true;
  }

  void SkipSpace() {
    Skip([](char c) { return IsSpace(c); });
  }
  // White space and comments.
  void SkipBlank() {
    for (;;) {
      SkipSpace();
      if (Peek() != '%') return;
      Skip([](char c) { return c != '\r' && c != '\n'; });
    }
  }

  // The run of regular characters at the position (a number or a keyword).
  std::string_view Word() {
    // Within the piece at hand, as most words are.
    const size_t from = pos_ - base_, n = piece_.size();
    if (from < n) {
      const char* bytes = piece_.data();
      size_t k = from;
      while (k < n && IsRegular(bytes[k]))
        ++k;
      if (k < n) {
        pos_ = base_ + k;
        if (kClasses[static_cast<unsigned char>(bytes[k])] == kOdd) GiveUp();
        return std::string_view(bytes + from, k - from);
      }
    }
    return WordFromHere();
  }

  // Takes `keyword` when it stands next (after blanks) as a whole word.
  bool Take(std::string_view keyword) {
    const size_t at = pos_;
    SkipBlank();
    if (Word() == keyword) return true;
    pos_ = at;
    return false;
  }

  // A whole unsigned integer next (after blanks), or nothing taken.
  std::optional<int64_t> TakeUnsigned() {
    const size_t at = pos_;
    SkipBlank();
    std::optional<int64_t> value = TakeDigits();
    if (!value) pos_ = at;
    return value;
  }

  // An unsigned integer right at the position, or nothing taken.
  std::optional<int64_t> TakeDigits() {
    const size_t at = pos_;
    std::optional<int64_t> value = Digits(Word());
    if (!value) pos_ = at;
    return value;
  }

  // One object at the position (after blanks). Arrays and dictionaries are skipped over,
  // their span kept.
  Item Value() {
    SkipBlank();
    Require(!AtEnd());
    Item item;
    item.begin = pos_;
    const char c = Byte(pos_);
    if (c == '/') {
      ++pos_;
      item.kind = Kind::kName;
      item.name = NameText();
    } else if (c == '(') {
      item.kind = Kind::kString;
      SkipLiteralString();
    } else if (Twice('<')) {
      item.kind = Kind::kDictionary;
      SkipComposite();
    } else if (c == '<') {
      item.kind = Kind::kString;
      SkipHexString();
    } else if (c == '[') {
      item.kind = Kind::kArray;
      SkipComposite();
    } else {
      Require(IsRegular(c));
      std::string_view word = Word();
      if (word == "true" || word == "false") {
        item.kind = Kind::kBool;
      } else if (word == "null") {
        item.kind = Kind::kNull;
      } else {
        Number(word, item);
        if (item.kind == Kind::kInteger && IsDigit(word[0])) {
          // "n g R" is a reference.
          const size_t after = pos_;
          std::optional<int64_t> generation = TakeUnsigned();
          if (generation && Take("R")) {
            item.kind = Kind::kRef;
            item.ref = {item.integer, *generation};
          } else {
            pos_ = after;
          }
        }
      }
    }
    item.end = pos_;
    return item;
  }

  // A dictionary at the position: its keys among `wanted` (all when empty), each at most
  // once, with their values; the values of other keys are skipped over.
  Dictionary Dict(std::span<const std::string_view> wanted = {}) {
    SkipBlank();
    Require(Twice('<'));
    pos_ += 2;
    Dictionary dict;
    dict.reserve(8);
    for (;;) {
      SkipBlank();
      Require(!AtEnd());
      if (Twice('>')) {
        pos_ += 2;
        return dict;
      }
      Require(Byte(pos_) == '/');
      ++pos_;
      std::string key = NameText();
      if (wanted.size() != 0 && std::find(wanted.begin(), wanted.end(), key) == wanted.end()) {
        SkipValue();
        continue;
      }
      Require(!Find(dict, key));
      Item value = Value();
      dict.emplace_back(std::move(key), std::move(value));
    }
  }

  // A dictionary at the position read for the page tree: its /Type, /Kids and /Parent, each
  // at most once; the rest skipped over.
  TreeEntry TreeDict() {
    SkipBlank();
    Require(Twice('<'));
    pos_ += 2;
    TreeEntry entry;
    bool typed = false;
    for (;;) {
      SkipBlank();
      Require(!AtEnd());
      if (Byte(pos_) == '>') {
        Require(Twice('>'));
        pos_ += 2;
        return entry;
      }
      Require(Byte(pos_) == '/');
      ++pos_;
      const std::string_view key = Key();
      if (key == "Kids") {
        Require(!entry.kids);
        SkipBlank();
        Require(Peek() == '[');
        entry.kids = pos_;
        SkipComposite();
      } else if (key == "Type") {
        Require(!typed);
        typed = true;
        SkipBlank();
        Require(Peek() == '/');
        ++pos_;
        const std::string_view name = Key();
        entry.type = name == "Page"    ? TreeEntry::kPage
                     : name == "Pages" ? TreeEntry::kPages
                                       : TreeEntry::kOther;
      } else if (key == "Parent") {
        Require(!entry.parent);
        entry.parent = true;
        SkipValue();
      } else {
        SkipValue();
      }
    }
  }

  // The items of an array at the position.
  std::vector<Item> Array() {
    SkipBlank();
    Require(Peek() == '[');
    ++pos_;
    std::vector<Item> items;
    for (;;) {
      SkipBlank();
      Require(!AtEnd());
      if (Byte(pos_) == ']') {
        ++pos_;
        return items;
      }
      items.push_back(Value());
    }
  }

 private:
  // Word() a piece at a time.
  [[gnu::noinline]] std::string_view WordFromHere() {
    const size_t start = pos_;
    Skip([](char c) { return IsRegular(c); });
    if (!AtEnd() && kClasses[static_cast<unsigned char>(Byte(pos_))] == kOdd) GiveUp();
    return Span(start, pos_);
  }

  // Over the bytes for which `over` holds, a piece at a time.
  template <typename Over>
  void Skip(Over over) {
    while (!AtEnd()) {
      if (pos_ - base_ >= piece_.size()) Load(pos_);
      const char* bytes = piece_.data();
      size_t k = pos_ - base_;
      const size_t n = piece_.size();
      while (k < n && over(bytes[k]))
        ++k;
      pos_ = base_ + k;
      if (k < n) return;
    }
  }

  // The byte at `at` from the piece of the file that holds it.
  [[gnu::noinline]] char Load(size_t at) {
    Require(pieces_ != nullptr && at < size_);
    held_ = pieces_->At(at, base_);
    piece_ = *held_;
    return piece_[at - base_];
  }

  // Whether `c` stands twice at the position ("<<", ">>").
  bool Twice(char c) { return size_ - pos_ >= 2 && Byte(pos_) == c && Byte(pos_ + 1) == c; }

  // The text from `begin` to `end`: a view into the piece at hand, or a copy of the bytes
  // when they lie across pieces (valid until the next word is read).
  std::string_view Span(size_t begin, size_t end) {
    if (begin >= base_ && end - base_ <= piece_.size())
      return piece_.substr(begin - base_, end - begin);
    Require(end - begin <= kMaxWord);
    across_.clear();
    for (size_t at = begin; at < end; ++at)
      across_ += Byte(at);
    return across_;
  }

  // A name's text after its slash, with #xx escapes decoded.
  std::string NameText() { return std::string(Key()); }

  // The same, as a view into the text, or into a scratch copy when the name has escapes.
  std::string_view Key() {
    std::string_view raw = Word();
    for (char c : raw) {
      if (c != '#') continue;
      scratch_.clear();
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '#') {
          scratch_ += raw[i];
          continue;
        }
        Require(i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0);
        const char decoded = static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
        Require(decoded != '\0');
        scratch_ += decoded;
        i += 2;
      }
      return scratch_;
    }
    return raw;
  }

  // Over one object at the position (after blanks), as Value() reads it.
  void SkipValue() {
    SkipBlank();
    Require(!AtEnd());
    const char c = Byte(pos_);
    if (c == '/') {
      ++pos_;
      SkipName();
    } else if (c == '(') {
      SkipLiteralString();
    } else if (c == '[' || Twice('<')) {
      SkipComposite();
    } else if (c == '<') {
      SkipHexString();
    } else {
      Require(IsRegular(c));
      std::string_view word = Word();
      if (Digits(word)) {
        const size_t after = pos_;
        if (!(TakeUnsigned() && Take("R"))) pos_ = after;
      } else {
        Require(word == "true" || word == "false" || word == "null" || IsNumber(word));
      }
    }
  }

  // Over an array or a dictionary at the position and everything inside it, token by token:
  // what is inside is not read, only checked to be made of tokens read here alike.
  void SkipComposite() {
    char closers[kMaxNesting];
    int depth = 0;
    int numbers = 0;  // unsigned integers in a row, for "n g R"
    for (;;) {
      SkipBlank();
      Require(!AtEnd());
      const char c = Byte(pos_);
      const bool twice = size_ - pos_ >= 2 && Byte(pos_ + 1) == c;
      if (c == '[' || (c == '<' && twice)) {
        Require(depth < kMaxNesting);
        closers[depth++] = c == '[' ? ']' : '>';
        pos_ += c == '[' ? 1 : 2;
      } else if (c == ']' || (c == '>' && twice)) {
        Require(depth > 0 && closers[depth - 1] == c);
        pos_ += c == ']' ? 1 : 2;
        if (--depth == 0) return;
      } else if (c == '/') {
        ++pos_;
        SkipName();
      } else if (c == '(') {
        SkipLiteralString();
      } else if (c == '<') {
        SkipHexString();
      } else {
        Require(IsRegular(c));
        std::string_view word = Word();
        if (IsDigit(word[0]) && Digits(word)) {
          ++numbers;
          continue;
        }
        if (word == "R")
          Require(numbers >= 2);
        else
          Require(word == "true" || word == "false" || word == "null" || IsNumber(word));
      }
      numbers = 0;
    }
  }

  void SkipHexString() {
    ++pos_;
    for (;;) {
      Require(!AtEnd());
      const char h = Byte(pos_++);
      if (h == '>') return;
      Require(IsSpace(h) || HexValue(h) >= 0);
    }
  }

  // Over a name after its slash, its escapes checked.
  void SkipName() {
    std::string_view raw = Word();
    for (size_t i = raw.find('#'); i != std::string_view::npos; i = raw.find('#', i + 3))
      Require(i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0 &&
              (raw[i + 1] != '0' || raw[i + 2] != '0'));
  }

  void SkipLiteralString() {
    ++pos_;
    int open = 1;
    while (open > 0) {
      Require(!AtEnd());
      const char c = Byte(pos_++);
      if (c == '\\') {
        Require(!AtEnd());
        ++pos_;
      } else if (c == '(') {
        ++open;
      } else if (c == ')') {
        --open;
      }
    }
  }

  static bool IsNumber(std::string_view word) {
    size_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    size_t digits = 0, dots = 0;
    for (; i < word.size(); ++i) {
      if (IsDigit(word[i]))
        ++digits;
      else if (word[i] == '.')
        ++dots;
      else
        return false;
    }
    return digits > 0 && dots <= 1;
  }

  static void Number(std::string_view word, Item& item) {
    size_t i = 0;
    if (word[0] == '+' || word[0] == '-') ++i;
    size_t digits = 0, dots = 0;
    for (size_t k = i; k < word.size(); ++k) {
      if (IsDigit(word[k]))
        ++digits;
      else if (word[k] == '.')
        ++dots;
      else
        GiveUp();
    }
    Require(digits > 0 && dots <= 1);
    if (dots == 1) {
      item.kind = Kind::kReal;
      return;
    }
    Require(digits <= 18);
    item.kind = Kind::kInteger;
    item.integer = *Digits(word.substr(i));
    if (word[0] == '-') item.integer = -item.integer;
  }

  Pieces* pieces_ = nullptr;  // the file; null for a text in memory
  Pieces::Piece held_;        // the piece of the file at hand
  std::string_view piece_;    // its bytes (all of a text in memory)
  size_t base_ = 0;           // where they start
  size_t size_;
  size_t pos_;
  std::string scratch_;  // a name with escapes, decoded
  std::string across_;   // a word across pieces
};

int64_t IntegerOf(const Dictionary& dict, std::string_view key) {
  const Item* item = Find(dict, key);
  Require(item && item->kind == Kind::kInteger);
  return item->integer;
}

std::optional<int64_t> OptionalInteger(const Dictionary& dict, std::string_view key) {
  const Item* item = Find(dict, key);
  if (!item) return std::nullopt;
  Require(item->kind == Kind::kInteger);
  return item->integer;
}

// How a stream's data is decoded: nothing, or Flate with an optional PNG predictor.
struct Decoding {
  bool flate = false;
  int64_t rowBytes = 0;  // with a PNG predictor: bytes of a row, without its tag
  int64_t pixelBytes = 1;
};

// One entry of the cross-reference: where an object is.
struct Entry {
  enum Type : uint8_t { kUnset, kFree, kAt, kInStream } type = kUnset;
  uint16_t generation = 0;
  int32_t index = 0;
  int64_t where = 0;  // kAt: offset in the file; kInStream: the object stream's number
};

// An object stream, decoded, with where each of its objects starts.
struct ObjectStream {
  int64_t number = 0;
  std::string data;
  std::map<int64_t, size_t> starts;
};

class PlainFile {
 public:
  explicit PlainFile(Pieces& file)
      : file_(file),
        decodeBudget_(std::max<size_t>(size_t(64) << 20, file.size() * 16)),
        maxObjects_(std::min<int64_t>(kMaxObjects, int64_t(file.size()) + kObjectsBeyondSize)) {}

  int64_t CountPages(std::vector<std::pair<int64_t, int64_t>>* leaves) {
    ReadHeader();
    ReadCrossReference(StartXref());
    // The catalogue, the root of the page tree, and its nodes and kids as qpdf walks them.
    const Dictionary catalogue = ReadDict(root_, kCatalogueKeys);
    const Item* pages = Find(catalogue, "Pages");
    Require(pages && pages->kind == Kind::kRef);
    std::optional<Reader> rootAt;
    const TreeEntry tree = ReadTree(pages->ref, rootAt);
    // A root with a parent is one qpdf climbs from; a root without kids gives no pages there.
    Require(!tree.parent);
    std::vector<uint8_t> marks(xref_.size(), 0);  // 1: a node visited, 2: a page counted
    struct Level {
      std::vector<Ref> kids;
      size_t next = 0;
    };
    std::vector<Level> stack;
    marks[size_t(pages->ref.number)] = 1;
    stack.push_back({NodeKids(tree, *rootAt), 0});
    int64_t count = 0;
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.kids.size()) {
        stack.pop_back();
        continue;
      }
      const Ref kid = level.kids[level.next++];
      std::optional<Reader> at;
      const TreeEntry entry = ReadTree(kid, at);
      uint8_t& mark = marks[size_t(kid.number)];
      Require(mark == 0);  // a loop, or a page reached twice: qpdf's walk says what it is
      if (entry.kids) {
        mark = 1;
        Require(stack.size() < kMaxDepth);
        std::vector<Ref> kids = NodeKids(entry, *at);
        stack.push_back({std::move(kids), 0});
      } else {
        Require(entry.type == TreeEntry::kPage);
        mark = 2;
        ++count;
        if (leaves) leaves->emplace_back(kid.number, kid.generation);
      }
    }
    return count;
  }

 private:
  void ReadHeader() {
    // qpdf takes offsets from the header's place; a header elsewhere than at the start is
    // left to it.
    Reader r(file_, 0);
    Require(r.Sees("%PDF-"));
    size_t i = 5;
    Require(i < r.size() && IsDigit(r.Byte(i)));
    while (i < r.size() && IsDigit(r.Byte(i)))
      ++i;
    Require(i + 1 < r.size() && r.Byte(i) == '.' && IsDigit(r.Byte(i + 1)));
  }

  // The offset after the last "startxref" among the file's last 1054 bytes.
  int64_t StartXref() {
    const size_t from = file_.size() > 1054 ? file_.size() - 1054 : 0;
    std::string tail(file_.size() - from, '\0');
    Reader end(file_, from);
    for (size_t k = 0; k < tail.size(); ++k)
      tail[k] = end.Byte(from + k);
    size_t at = tail.size();
    while (at > 0) {
      at = tail.rfind("startxref", at - 1);
      if (at == std::string::npos) break;
      Reader r(file_, from + at);
      if (r.Word() != "startxref") continue;
      r.SkipBlank();
      const size_t numberAt = r.pos();
      std::string_view word = r.Word();
      bool integer = !word.empty();
      for (size_t k = (word.starts_with('+') || word.starts_with('-')) ? 1 : 0; k < word.size();
           ++k)
        integer = integer && IsDigit(word[k]);
      if (!integer) continue;
      Reader number(file_, numberAt);
      std::optional<int64_t> offset = number.TakeUnsigned();
      Require(offset && *offset > 0);
      return *offset;
    }
    GiveUp();
  }

  void ReadCrossReference(int64_t offset) {
    std::vector<int64_t> visited;
    while (offset != 0) {
      Require(offset > 0 && size_t(offset) < file_.size());
      visited.push_back(offset);
      Reader r(file_, size_t(offset));
      r.SkipSpace();
      if (r.Sees("xref") && r.pos() + 4 < file_.size() && IsSpace(r.Byte(r.pos() + 4)))
        offset = ReadTable(r.pos() + 4);
      else
        offset = ReadStream(offset, true);
      Require(std::find(visited.begin(), visited.end(), offset) == visited.end());
    }
    Require(haveTrailer_);
  }

  // Records an entry as qpdf does: the newest section's entry for an object stands, and an
  // object freed in a newer section stays free.
  void Insert(int64_t number, int type, int64_t f1, int64_t f2) {
    Require(number >= 0 && number < maxObjects_ && f1 >= 0 && f2 >= 0);
    if (size_t(number) >= xref_.size()) xref_.resize(size_t(number) + 1);
    Entry& e = xref_[size_t(number)];
    const int64_t generation = type == 2 ? 0 : f2;
    if (e.type == Entry::kFree) return;
    if (e.type != Entry::kUnset) {
      // An older entry of the same object; another generation under one number is left to qpdf.
      if (type != 0) Require(e.generation == generation);
      return;
    }
    switch (type) {
      case 0:
        e.type = Entry::kFree;
        break;
      case 1:
        Require(generation <= 65535);
        e.type = Entry::kAt;
        e.generation = uint16_t(generation);
        e.where = f1;
        break;
      case 2:
        Require(f2 <= INT32_MAX);
        e.type = Entry::kInStream;
        e.where = f1;
        e.index = int32_t(f2);
        break;
      default:
        GiveUp();
    }
  }

  // The trailer's entries that matter here, from the newest section.
  void TakeTrailer(const Dictionary& trailer) {
    if (haveTrailer_) return;
    haveTrailer_ = true;
    IntegerOf(trailer, "Size");
    Require(!Find(trailer, "Encrypt"));
    const Item* root = Find(trailer, "Root");
    Require(root && root->kind == Kind::kRef);
    root_ = root->ref;
  }

  // A classic table from `at` (after "xref"); returns the previous section's offset, 0 for none.
  int64_t ReadTable(size_t at) {
    Reader r(file_, at);
    std::vector<std::pair<int64_t, int64_t>> freed;
    // At least one subsection, then more until the trailer.
    for (bool opening = true;; opening = false) {
      r.SkipSpace();
      if (!opening && r.Take("trailer")) break;
      // "first count", apart by white space and nothing else.
      std::optional<int64_t> first = r.TakeDigits();
      Require(first && IsSpace(r.Peek()));
      r.SkipSpace();
      std::optional<int64_t> count = r.TakeDigits();
      Require(count && *first + *count <= maxObjects_);
      r.SkipSpace();
      for (int64_t i = 0; i < *count; ++i) {
        // "nnnnnnnnnn ggggg n" and the end of its line.
        size_t p = r.pos();
        Require(p + 18 <= file_.size());
        char copy[18];
        const char* line = r.Bytes(18, copy);
        for (size_t k : {size_t(10), size_t(16)})
          Require(line[k] == ' ');
        for (size_t k = 0; k < 16; ++k)
          Require(k == 10 || IsDigit(line[k]));
        Require(line[17] == 'n' || line[17] == 'f');
        p += 18;
        while (p < file_.size() && r.Byte(p) == ' ')
          ++p;
        Require(p < file_.size() && (r.Byte(p) == '\r' || r.Byte(p) == '\n'));
        while (p < file_.size() && (r.Byte(p) == '\r' || r.Byte(p) == '\n'))
          ++p;
        const int64_t offset = *Digits(std::string_view(line, 10));
        const int64_t generation = *Digits(std::string_view(line + 11, 5));
        if (line[17] == 'n')
          Insert(*first + i, 1, offset, generation);
        else
          freed.emplace_back(*first + i, generation);
        r.Seek(p);
      }
    }
    const Dictionary trailer = r.Dict();
    TakeTrailer(trailer);
    if (std::optional<int64_t> stream = OptionalInteger(trailer, "XRefStm")) {
      Require(*stream > 0);
      ReadStream(*stream, false);
    }
    for (const auto& [number, generation] : freed)
      Insert(number, 0, 0, generation);
    return OptionalInteger(trailer, "Prev").value_or(0);
  }

  // A cross-reference stream at `offset`; returns its /Prev, 0 for none.
  int64_t ReadStream(int64_t offset, bool mayBeTrailer) {
    Require(offset > 0 && size_t(offset) < file_.size());
    Reader r(file_, size_t(offset));
    r.SkipSpace();
    std::optional<int64_t> number = r.TakeUnsigned();
    std::optional<int64_t> generation = r.TakeUnsigned();
    Require(number && generation && *number > 0 && *number < maxObjects_ && r.Take("obj"));
    const Dictionary dict = r.Dict();
    Require(NameIs(dict, "Type", "XRef"));
    const std::string data = StreamData(r, dict);
    xrefStreams_.emplace_back(*number, *generation);

    const Item* w = Find(dict, "W");
    Require(w && w->kind == Kind::kArray);
    const std::vector<Item> widths = r.At(w->begin).Array();
    Require(widths.size() >= 3);
    int64_t width[3];
    int64_t entrySize = 0;
    for (int k = 0; k < 3; ++k) {
      Require(widths[size_t(k)].kind == Kind::kInteger);
      width[k] = widths[size_t(k)].integer;
      Require(width[k] >= 0 && width[k] <= 8);
      entrySize += width[k];
    }
    Require(entrySize > 0);
    const int64_t size = IntegerOf(dict, "Size");
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const Item* index = Find(dict, "Index");
    if (index && index->kind != Kind::kNull) {
      Require(index->kind == Kind::kArray);
      const std::vector<Item> items = r.At(index->begin).Array();
      Require(items.size() >= 2 && items.size() % 2 == 0);
      for (size_t k = 0; k < items.size(); k += 2) {
        Require(items[k].kind == Kind::kInteger && items[k + 1].kind == Kind::kInteger);
        ranges.emplace_back(items[k].integer, items[k + 1].integer);
      }
    } else {
      ranges.emplace_back(0, size);
    }
    int64_t entries = 0;
    for (const auto& [first, count] : ranges) {
      Require(first >= 0 && count > 0 && first + count <= maxObjects_);
      entries += count;
      Require(entries <= maxObjects_);
    }
    Require(int64_t(data.size()) >= entries * entrySize);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (const auto& [first, count] : ranges) {
      for (int64_t i = 0; i < count; ++i) {
        int64_t field[3] = {width[0] == 0 ? 1 : 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          if (width[k] == 0) continue;
          uint64_t value = 0;
          for (int64_t b = 0; b < width[k]; ++b)
            value = (value << 8) | *p++;
          Require(value <= uint64_t(INT64_MAX));
          field[k] = int64_t(value);
        }
        Require(field[0] <= 2);
        Insert(first + i, int(field[0]), field[1], field[0] == 0 ? 0 : field[2]);
      }
    }
    if (mayBeTrailer) TakeTrailer(dict);
    return OptionalInteger(dict, "Prev").value_or(0);
  }

  // The decoded data of the stream whose dictionary `r` just read.
  std::string StreamData(Reader& r, const Dictionary& dict) {
    const int64_t length = IntegerOf(dict, "Length");
    Require(length >= 0);
    const Decoding decoding = DecodingOf(r, dict);
    r.SkipSpace();
    Require(r.Word() == "stream");
    size_t start = r.pos();
    if (r.Sees("\r\n"))
      start += 2;
    else if (r.Sees("\n"))
      start += 1;
    else
      GiveUp();
    Require(uint64_t(length) <= file_.size() - start);
    Reader after = r.At(start + size_t(length));
    after.SkipSpace();
    Require(after.Word() == "endstream");
    return Decode(start, size_t(length), decoding);
  }

  // How the stream whose dictionary `text` read is decoded.
  Decoding DecodingOf(const Reader& text, const Dictionary& dict) {
    Decoding decoding;
    const Item* filter = Find(dict, "Filter");
    if (filter && filter->kind == Kind::kArray) {
      const std::vector<Item> filters = text.At(filter->begin).Array();
      Require(filters.size() <= 1);
      if (!filters.empty()) {
        Require(filters[0].kind == Kind::kName && filters[0].name == "FlateDecode");
        decoding.flate = true;
      }
    } else if (filter && filter->kind != Kind::kNull) {
      Require(filter->kind == Kind::kName && filter->name == "FlateDecode");
      decoding.flate = true;
    }
    if (!decoding.flate) return decoding;
    const Item* parms = Find(dict, "DecodeParms");
    size_t parmsAt = 0;
    if (parms && parms->kind == Kind::kArray) {
      const std::vector<Item> list = text.At(parms->begin).Array();
      Require(list.size() <= 1);
      if (!list.empty() && list[0].kind != Kind::kNull) {
        Require(list[0].kind == Kind::kDictionary);
        parmsAt = list[0].begin;
      }
    } else if (parms && parms->kind != Kind::kNull) {
      Require(parms->kind == Kind::kDictionary);
      parmsAt = parms->begin;
    }
    if (parmsAt == 0) return decoding;
    const Dictionary p = text.At(parmsAt).Dict();
    const int64_t predictor = OptionalInteger(p, "Predictor").value_or(1);
    if (predictor == 1) return decoding;
    Require(predictor >= 10 && predictor <= 15);
    const int64_t colors = OptionalInteger(p, "Colors").value_or(1);
    const int64_t bits = OptionalInteger(p, "BitsPerComponent").value_or(8);
    const int64_t columns = OptionalInteger(p, "Columns").value_or(1);
    Require(colors >= 1 && colors <= 4 && bits == 8 && columns >= 1 && columns <= (1 << 20));
    decoding.rowBytes = colors * columns;
    decoding.pixelBytes = colors;
    return decoding;
  }

  // The `length` bytes of stream data at `start` in the file, decoded: read a piece at a time.
  std::string Decode(size_t start, size_t length, const Decoding& decoding) {
    std::string out;
    if (!decoding.flate) {
      Require(length <= decodeBudget_);
      decodeBudget_ -= length;
      out.reserve(length);
      Parts(start, length, [&](std::string_view part) {
        out.append(part);
        return true;
      });
      return out;
    }
    z_stream z{};
    Require(inflateInit(&z) == Z_OK);
    int status = Z_OK;
    char chunk[1 << 16];
    Parts(start, length, [&](std::string_view part) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
      z.avail_in = static_cast<uInt>(part.size());
      // Until this part is taken and all it gives is out.
      do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR) status = Z_OK;  // nothing more without the next part
        const size_t made = sizeof chunk - z.avail_out;
        if (made > decodeBudget_) status = Z_MEM_ERROR;
        if (status != Z_OK && status != Z_STREAM_END) break;
        decodeBudget_ -= made;
        out.append(chunk, made);
      } while (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
      return status == Z_OK;
    });
    inflateEnd(&z);
    Require(status == Z_STREAM_END);  // else damaged, beyond the budget, or truncated
    if (decoding.rowBytes == 0) return out;
    // PNG predictors: each row a tag and its bytes.
    const size_t row = size_t(decoding.rowBytes), bpp = size_t(decoding.pixelBytes);
    Require(out.size() % (row + 1) == 0);
    std::string plain(out.size() / (row + 1) * row, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(plain.data());
    const auto* src = reinterpret_cast<const unsigned char*>(out.data());
    for (size_t y = 0; y < out.size() / (row + 1); ++y) {
      const unsigned char tag = src[y * (row + 1)];
      const unsigned char* in = src + y * (row + 1) + 1;
      unsigned char* cur = dst + y * row;
      const unsigned char* up = y > 0 ? cur - row : nullptr;
      for (size_t x = 0; x < row; ++x) {
        const int a = x >= bpp ? cur[x - bpp] : 0;
        const int b = up ? up[x] : 0;
        const int c = (up && x >= bpp) ? up[x - bpp] : 0;
        int predicted = 0;
        switch (tag) {
          case 0:
            break;
          case 1:
            predicted = a;
            break;
          case 2:
            predicted = b;
            break;
          case 3:
            predicted = (a + b) / 2;
            break;
          case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                      pc = std::abs(p - c);
            predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
          }
          default:
            GiveUp();
        }
        cur[x] = static_cast<unsigned char>(in[x] + predicted);
      }
    }
    return plain;
  }

  // The `length` bytes at `start` in the file, given to `take` a piece's part at a time while it
  // asks for more.
  template <typename Take>
  void Parts(size_t start, size_t length, Take take) {
    while (length > 0) {
      size_t pieceStart = 0;
      const Pieces::Piece piece = file_.At(start, pieceStart);
      const size_t n = std::min(length, piece->size() - (start - pieceStart));
      if (!take(std::string_view(*piece).substr(start - pieceStart, n))) return;
      start += n;
      length -= n;
    }
  }

  // An object's dictionary, read where the cross-reference places it. An object read at an
  // offset ends there (no stream follows it).
  Dictionary ReadDict(const Ref& ref, std::span<const std::string_view> wanted) {
    bool inFile = false;
    Reader r = Locate(ref, inFile);
    Dictionary dict = r.Dict(wanted);
    if (inFile) EndObject(r);
    return dict;
  }

  // A node or kid of the page tree, read as ReadDict() reads; `text` is left where it was read.
  TreeEntry ReadTree(const Ref& ref, std::optional<Reader>& text) {
    bool inFile = false;
    Reader r = Locate(ref, inFile);
    TreeEntry entry = r.TreeDict();
    if (inFile) EndObject(r);
    text.emplace(r);
    return entry;
  }

  static void EndObject(Reader& r) {
    r.SkipSpace();
    Require(r.Word() == "endobj");
  }

  // A reader placed at the object `ref` stands for, where the cross-reference says it is.
  Reader Locate(const Ref& ref, bool& inFile) {
    Require(ref.number > 0 && size_t(ref.number) < xref_.size());
    for (const auto& [number, generation] : xrefStreams_)
      Require(number != ref.number || generation != ref.generation);
    const Entry& e = xref_[size_t(ref.number)];
    if (e.type == Entry::kAt) {
      Require(e.generation == ref.generation);
      inFile = true;
      return AtHeader(ref, e.where);
    }
    Require(e.type == Entry::kInStream && ref.generation == 0);
    const ObjectStream& stream = Stream(e.where);
    auto start = stream.starts.find(ref.number);
    Require(start != stream.starts.end());
    inFile = false;
    return Reader(stream.data, start->second);
  }

  // The reader after "n g obj" at `offset`.
  Reader AtHeader(const Ref& ref, int64_t offset) {
    Require(offset > 0 && size_t(offset) < file_.size());
    Reader r(file_, size_t(offset));
    r.SkipSpace();
    std::optional<int64_t> number = r.TakeUnsigned();
    std::optional<int64_t> generation = r.TakeUnsigned();
    Require(number == ref.number && generation == ref.generation && r.Take("obj"));
    return r;
  }

  const ObjectStream& Stream(int64_t number) {
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
      if (it->number == number) {
        streams_.splice(streams_.begin(), streams_, it);
        return streams_.front();
      }
    }
    Require(number > 0 && size_t(number) < xref_.size());
    const Entry& e = xref_[size_t(number)];
    Require(e.type == Entry::kAt && e.generation == 0);
    for (const auto& [n, g] : xrefStreams_)
      Require(n != number);
    Reader r = AtHeader({number, 0}, e.where);
    const Dictionary dict = r.Dict();
    Require(NameIs(dict, "Type", "ObjStm"));
    const int64_t count = IntegerOf(dict, "N");
    const int64_t first = IntegerOf(dict, "First");
    ObjectStream stream;
    stream.number = number;
    stream.data = StreamData(r, dict);
    Require(count >= 0 && first >= 0 && uint64_t(first) <= stream.data.size());
    Reader header(stream.data, 0);
    for (int64_t i = 0; i < count; ++i) {
      std::optional<int64_t> object = header.TakeUnsigned();
      std::optional<int64_t> offset = header.TakeUnsigned();
      Require(object && offset && uint64_t(*offset) < stream.data.size() - size_t(first));
      stream.starts[*object] = size_t(first + *offset);
    }
    // qpdf reads every object of the stream that the cross-reference places there at once; one
    // it cannot read spoils them all, so each must read cleanly here.
    for (const auto& [object, start] : stream.starts) {
      if (object <= 0 || size_t(object) >= xref_.size()) continue;
      const Entry& inside = xref_[size_t(object)];
      if (inside.type != Entry::kInStream || inside.where != number) continue;
      Reader(stream.data, start).Value();
    }
    streams_.push_front(std::move(stream));
    if (streams_.size() > kKeptObjectStreams) streams_.pop_back();
    return streams_.front();
  }

  // The kids of a node: its /Kids, an array of references given directly; its /Type /Pages.
  static std::vector<Ref> NodeKids(const TreeEntry& entry, const Reader& text) {
    Require(entry.type == TreeEntry::kPages && entry.kids);
    Reader items = text.At(*entry.kids + 1);
    std::vector<Ref> refs;
    for (;;) {
      items.SkipBlank();
      Require(!items.AtEnd());
      if (items.Peek() == ']') break;
      const std::optional<int64_t> number = items.TakeDigits();
      const std::optional<int64_t> generation = items.TakeUnsigned();
      Require(number && generation && *number > 0 && items.Take("R"));
      refs.push_back({*number, *generation});
    }
    return refs;
  }

  Pieces& file_;
  size_t decodeBudget_;
  int64_t maxObjects_;
  std::vector<Entry> xref_;
  std::vector<std::pair<int64_t, int64_t>> xrefStreams_;
  bool haveTrailer_ = false;
  Ref root_;
  std::list<ObjectStream> streams_;
};

}  // namespace

bool CountedPieces::Holds(const FileBytes& file) const {
  if (file.Size() != fileSize || pieceBytes == 0) return false;
  try {
    for (const auto& [index, sum] : sums)
      if (PieceSum(ReadPiece(file, pieceBytes, index)) != sum) return false;
  } catch (const std::exception&) {
    return false;  // it cannot be read
  }
  return true;
}

std::optional<int64_t> PlainPageCount(const FileBytes& file,
                                      std::vector<std::pair<int64_t, int64_t>>* pages,
                                      CountedPieces* counted, size_t pieceBytes) {
  std::vector<std::pair<int64_t, int64_t>> leaves;
  try {
    Pieces pieces(file, pieceBytes);
    const int64_t count = PlainFile(pieces).CountPages(pages ? &leaves : nullptr);
    if (pages) *pages = std::move(leaves);
    if (counted) *counted = pieces.Counted();
    return count;
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const std::exception&) {
    // A vector too large: not a file read here.
    return std::nullopt;
  }
}

std::optional<int64_t> PlainPageCount(std::string_view bytes,
                                      std::vector<std::pair<int64_t, int64_t>>* pages) {
  return PlainPageCount(BytesInMemory(bytes), pages);
}

}  // namespace plat::acrobat
