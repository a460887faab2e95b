// The server's side of the image module: BuildImagePdf through the module, loaded when the
// first image is opened.
#include <qpdf/QPDF.hh>

#include "engine_module.h"
#include "image_pdf.h"

namespace plat::acrobat {

std::shared_ptr<QPDF> BuildImagePdf(const std::filesystem::path& file, const std::string& format,
                                    std::string& why, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  ImagePdfEntry entry = nullptr;
  try {
    entry = reinterpret_cast<ImagePdfEntry>(EngineEntry("images", kImagePdfEntry));
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  ImagePdfCall call;
  call.file = &file;
  call.format = &format;
  entry(&call);
  why = std::move(call.why);
  if (tooLarge) *tooLarge = call.tooLarge;
  return std::move(call.pdf);
}

}  // namespace plat::acrobat
