// Engines loaded when first needed: the text engine, the image decoders and the web capture
// live in modules of their own beside the server (libacrobat-<name>.so), so that a client
// that only counts pages or merges documents never loads them, nor the many libraries they
// pull in.
#pragma once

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
// finds them, boxes as the page is shown (origin at the top left, y downwards).
struct TextRect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct TextWord {
  std::string utf8;
  TextRect box;
  std::vector<TextRect> chars;  // one per character (code point); empty boxes where none
  bool spaceAfter = false;
};
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual int Pages() const = 0;
  virtual std::vector<TextWord> Words(int index) const = 0;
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
