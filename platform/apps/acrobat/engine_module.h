// Engines loaded when first needed: the image decoders and the web capture live in modules
// of their own beside the server (libacrobat-<name>.so), so that a client that only counts
// pages or merges documents never loads them, nor the many libraries they pull in.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class QPDF;

namespace acro {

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

}  // namespace acro
