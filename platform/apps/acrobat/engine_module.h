// Engines loaded when first needed: the text engine, the image decoders and the web capture
// live in modules of their own beside the server (libacrobat-<name>.so), so that a client
// that only counts pages or merges documents never loads them, nor the many libraries they
// pull in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QPDF;

namespace plat::acrobat {

// The entry `symbol` of the module `name`, loaded the first time it is asked for and kept.
// Throws std::runtime_error, naming the module and the loader's reason, when it cannot be.
void* EngineEntry(const std::string& name, const char* symbol);

// What passes between the server and its modules: one request and its answer each.
struct ImagePdfCall {
  const std::filesystem::path* file = nullptr;
  const std::string* format = nullptr;
  std::string why;
  bool tooLarge = false;
  std::shared_ptr<QPDF> pdf;
};
using ImagePdfEntry = void (*)(ImagePdfCall*);
inline constexpr const char* kImagePdfEntry = "FolivexAcrobatBuildImagePdf";

struct WebCaptureCall {
  const std::string* address = nullptr;
  const std::filesystem::path* pdf = nullptr;
  bool ok = false;
  std::string reason;
  std::string addressForMessages;
};
using WebCaptureEntry = void (*)(WebCaptureCall*);
inline constexpr const char* kWebCaptureEntry = "FolivexAcrobatCapturePage";

// The text engine's view of a document: its pages and the words of each, as the engine
// finds them, boxes as the page is read (turned by `rotate`, origin at the top left, y
// downwards). A page comes as one text and one list of character boxes, the words as ranges
// of both.
struct TextRect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct TextPageWords {
  struct Item {
    size_t textEnd = 0;  // the word's UTF-8 ends here in `utf8`, begins where the last ended
    size_t charEnd = 0;  // its character boxes end here in `chars`, likewise
    TextRect box;
    bool spaceAfter = false;
    // The direction of the word's line as read, in quarter turns clockwise: 0 from left to
    // right, 1 downwards (text turned, or a font written vertically), 2 upside down, 3
    // upwards.
    int turn = 0;
  };
  std::string utf8;             // every word's text, one after the other
  std::vector<TextRect> chars;  // one per character (code point); empty boxes where none
  // One per character: it comes from the same glyph as the character before it (the letters
  // of a ligature, a whole word drawn as one glyph). They stay in their order when a line of
  // right-to-left script is turned into reading order.
  std::vector<bool> sameGlyph;
  std::vector<Item> words;
  // How the page was turned to be read, in degrees clockwise from its user space (0, 90, 180,
  // 270): so that most of its text reads from left to right, whatever the page's own rotation.
  int rotate = 0;
  // The bound the page went beyond, when it did (its words are then not read).
  enum class Beyond { kNone, kCharacters, kOperators, kPath, kOrder, kTime } beyond = Beyond::kNone;
  void Clear() {
    utf8.clear();
    chars.clear();
    sameGlyph.clear();
    words.clear();
    rotate = 0;
    beyond = Beyond::kNone;
  }
};
// What reading one page may take: the characters of its text, and the operators of its content
// carried out (its forms, patterns and annotations included, each time they are drawn); a path
// held at once may have a twentieth as many parts (subpaths, points); putting the words in
// order, ten pairs of words on one line or neighbouring lines an operator (the engine compares
// each word with each of those, and cannot be stopped once it has begun); and the seconds the
// engine may spend on the page (0: no bound), since some content costs the engine far more
// per operator than others (words drawn again and again over each other), on the clock `now`.
struct TextBounds {
  uint64_t characters = 0;
  uint64_t operators = 0;
  double seconds = 0;
  std::chrono::system_clock::time_point (*now)() = [] { return std::chrono::system_clock::now(); };
};
// Pairs of words whose ordering costs the engine as much as one operator carried out.
inline constexpr uint64_t kWordPairsPerOperator = 10;
// The box a page is shown in (its crop box within its media box, user space) and its
// clockwise rotation, as the text engine takes them: the words' boxes are relative to it.
struct TextPageFrame {
  double llx = 0, lly = 0, urx = 612, ury = 792;
  int rotate = 0;  // as the page says, 0 to 359
};
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual int Pages() const = 0;
  // Page `index` must be one of Pages().
  virtual TextPageFrame Frame(int index) const = 0;
  // The words of page `index` into `page` (cleared first; its memory is reused), within
  // `bounds`: a page beyond them gives no words and says which bound it passed.
  virtual void Words(int index, const TextBounds& bounds, TextPageWords& page) const = 0;
};
struct TextOpenCall {
  const std::filesystem::path* file = nullptr;  // read from the file, else from `bytes`
  const std::string* password = nullptr;
  const std::string* bytes = nullptr;  // kept by the caller while the source lives
  std::unique_ptr<TextSource> source;  // null when the engine cannot read it
};
using TextOpenEntry = void (*)(TextOpenCall*);
inline constexpr const char* kTextOpenEntry = "FolivexAcrobatOpenText";

}  // namespace plat::acrobat
