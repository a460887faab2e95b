// The server's side of the image module: BuildImagePdf through the module, loaded when the
// first image is opened. When the caller has named the images it is about to open
// (plat::OpeningAhead), the JPEGs among them are built ahead on a few other cores, each
// exactly as it would be built when opened, and an open takes the one built for it.
#include <sys/stat.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "document.h"
#include "engine_module.h"
#include "image_pdf.h"
#include "win/opening_ahead.h"
#include "win/path.h"

namespace plat::acrobat {

namespace {

// What stands for a file's contents: a build is used only while the file is as it was when
// the build began (the same file, not written since, as far as the clock of the file system
// tells).
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec written{}, changed{};
  bool operator==(const FileState& o) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == o.device && inode == o.inode && size == o.size && same(written, o.written) &&
           same(changed, o.changed);
  }
};

std::optional<FileState> StateOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct AheadResult {
  ImagePdfCall call;
  std::optional<FileState> before;
};

// The JPEGs of a caller's list, built ahead: at most `window` started and not yet taken,
// together at most 256 MB of files (each holds its file's data until it is taken), the next
// ones started as earlier ones are taken. Ending waits for the builds still under way.
class BuiltAhead {
 public:
  BuiltAhead(const std::vector<std::string>& files, ImagePdfEntry entry)
      : entry_(entry), images_(files.size()) {
    for (size_t k = 0; k < files.size(); ++k) {
      images_[k].jpeg = ImageFormatOf(files[k]) == "JPEG";
      if (images_[k].jpeg) images_[k].file = plat::ResolvePath(files[k]);
    }
    window_ = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  }

  // The build of `file`, when it is the next JPEG of the list under that name and still as
  // it was when the build began; nothing otherwise (the caller builds it itself).
  std::optional<ImagePdfCall> Take(const std::filesystem::path& file) {
    size_t k = next_;
    while (k < images_.size() && !(images_[k].jpeg && images_[k].file == file))
      ++k;
    if (k == images_.size()) return std::nullopt;
    next_ = k + 1;
    StartFrom(k);
    AheadResult result = images_[k].build.get();
    StartFrom(next_);
    if (!result.before || StateOf(file) != result.before) return std::nullopt;
    return std::move(result.call);
  }

 private:
  struct Image {
    bool jpeg = false;
    std::filesystem::path file;
    std::uintmax_t bytes = 0;  // the file's size when its build began
    std::future<AheadResult> build;
  };

  static constexpr std::uintmax_t kHeldAhead = 256ull << 20;

  void StartFrom(size_t first) {
    size_t running = 0;
    std::uintmax_t held = 0;
    for (size_t k = first; k < images_.size() && running < window_; ++k) {
      if (!images_[k].jpeg) continue;
      if (!images_[k].build.valid()) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(images_[k].file, ec);
        images_[k].bytes = ec ? 0 : size;
        // The data held ahead stays within bounds; the one to be opened now is always built.
        if (running > 0 && held + images_[k].bytes > kHeldAhead) break;
      }
      ++running;
      held += images_[k].bytes;
      if (images_[k].build.valid()) continue;
      images_[k].build = std::async(std::launch::async, [entry = entry_, file = &images_[k].file] {
        AheadResult result;
        result.before = StateOf(*file);
        static const std::string kJpeg = "JPEG";
        result.call.file = file;
        result.call.format = &kJpeg;
        entry(&result.call);
        return result;
      });
    }
  }

  ImagePdfEntry entry_;
  std::vector<Image> images_;
  size_t next_ = 0;
  size_t window_ = 2;
};

}  // namespace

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
  std::optional<ImagePdfCall> built;
  if (plat::OpeningAhead* ahead = plat::OpeningAhead::Current(); ahead && format == "JPEG") {
    if (!ahead->prepared()) ahead->prepared() = std::make_shared<BuiltAhead>(ahead->files(), entry);
    built = static_cast<BuiltAhead*>(ahead->prepared().get())->Take(file);
  }
  if (built) {
    call = std::move(*built);
  } else {
    call.file = &file;
    call.format = &format;
    entry(&call);
  }
  why = std::move(call.why);
  if (tooLarge) *tooLarge = call.tooLarge;
  return std::move(call.pdf);
}

}  // namespace plat::acrobat
