#include "engine_module.h"
#include "image_streams.h"

#include <Magick++.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plat::acrobat {

namespace {

constexpr uintmax_t kLargestImageFile = 512ull << 20;
constexpr double kLargestPageSide = 14400;  // points: 200 inches
constexpr double kSmallestPageSide = 3;     // points; readers may refuse a smaller page

void InitMagick() {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

// An Exif block's orientation (its TIFF structure from `begin`, `length` bytes): 1 to 8 as
// the tag says where the stored rows and columns are to be shown, 1 (as stored) when the
// block has none or says nothing sensible.
int ExifOrientation(const std::string& data, size_t begin, size_t length) {
  if (length < 8 || begin + length > data.size()) return 1;
  auto byte = [&](size_t at) -> uint32_t { return static_cast<unsigned char>(data[begin + at]); };
  const bool little = byte(0) == 'I' && byte(1) == 'I';
  if (!little && !(byte(0) == 'M' && byte(1) == 'M')) return 1;
  auto u16 = [&](size_t at) {
    return little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
  };
  auto u32 = [&](size_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  if (ifd < 8 || ifd > length - 2) return 1;
  const size_t entries = u16(ifd);
  for (size_t k = 0; k < entries; ++k) {
    const size_t entry = ifd + 2 + 12 * k;
    if (entry + 12 > length) break;
    if (u16(entry) != 0x0112) continue;
    // A SHORT, one value, held in the entry itself.
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
    const uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

// What the headers of a JPEG stream say, for passing the data through unchanged.
struct JpegFrame {
  bool usable = false;  // baseline or progressive Huffman, 8 bits per sample
  int width = 0, height = 0, components = 0;
  bool adobe = false;  // an Adobe APP14 marker (its CMYK data is stored inverted)
  // The resolution as the engine takes it from the JFIF header: its density (per inch, per
  // centimetre or of no unit) unless it is 1 by 1; 0 for none.
  double jfifDensity = 0;
  bool exif = false;    // an Exif block (whose resolution the engine may read instead)
  int orientation = 1;  // the first Exif block's orientation
  std::string profile;  // the embedded ICC profile, its pieces joined; empty when incomplete
};

// The markers before the first scan: the frame header, JFIF, Exif, Adobe and the pieces of
// an ICC profile (APP2 "ICC_PROFILE", each with its number and the count of pieces).
JpegFrame ReadJpegFrame(const std::string& data) {
  JpegFrame frame;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return frame;
  std::vector<std::string> pieces;
  bool piecesBroken = false, framed = false;
  auto joinProfile = [&] {
    if (piecesBroken || pieces.empty()) return;
    // A piece missing: no profile, not the pieces before it.
    if (std::any_of(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); }))
      return;
    for (const std::string& piece : pieces)
      frame.profile += piece;
  };
  size_t i = 2;
  while (i + 4 <= data.size()) {
    if (byte(i) != 0xFF) break;
    unsigned marker = byte(i + 1);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    size_t length = (size_t(byte(i + 2)) << 8) | byte(i + 3);
    if (length < 2 || i + 2 + length > data.size()) break;
    const size_t body = i + 4;
    if (marker == 0xDA) {  // the first scan: the headers are over
      joinProfile();
      return frame;
    }
    if (marker == 0xEE && length >= 7 && data.compare(body, 5, "Adobe") == 0) frame.adobe = true;
    if (marker == 0xE1 && length >= 8 && data.compare(body, 6, std::string("Exif\0\0", 6)) == 0 &&
        !frame.exif) {
      frame.exif = true;
      frame.orientation = ExifOrientation(data, body + 6, length - 8);
    }
    if (marker == 0xE2 && length >= 16 &&
        data.compare(body, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
      const size_t number = byte(body + 12), count = byte(body + 13);
      if (number == 0 || number > count || (!pieces.empty() && pieces.size() != count) ||
          length == 16)
        piecesBroken = true;
      else {
        pieces.resize(count);
        if (!pieces[number - 1].empty()) piecesBroken = true;  // a piece given twice
        pieces[number - 1] = data.substr(body + 14, length - 16);
      }
    }
    if (marker == 0xE0 && length >= 14 && data.compare(body, 5, std::string("JFIF\0", 5)) == 0) {
      const int units = byte(body + 7);
      const int x = (byte(body + 8) << 8) | byte(body + 9);
      const int y = (byte(body + 10) << 8) | byte(body + 11);
      if (x != 1 && y != 1) frame.jfifDensity = units == 2 ? x * 2.54 : x;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
        !framed) {
      if (length < 8) break;
      framed = true;
      int precision = byte(body);
      frame.height = (byte(body + 1) << 8) | byte(body + 2);
      frame.width = (byte(body + 3) << 8) | byte(body + 4);
      frame.components = byte(body + 5);
      frame.usable = (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && precision == 8 &&
                     frame.width > 0 && frame.height > 0 &&
                     (frame.components == 1 || frame.components == 3 || frame.components == 4);
    }
    i += 2 + length;
  }
  // No scan after the headers: nothing to show (the decoder's check tells why).
  joinProfile();
  return frame;
}

// Whether a JPEG stream decodes whole: the decoder reads every scan to the end of the image
// (at an eighth of the size, the rows skipped: the entropy-coded data is decoded all the same)
// without running out of data or meeting a marker before a scan's data is complete. False,
// with `why`.
struct JpegCheckErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool incomplete = false;
  char message[JMSG_LENGTH_MAX] = {};
};

bool JpegCheck(const std::string& data, std::string& why, bool& oneScan) {
  jpeg_decompress_struct info{};
  JpegCheckErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = [](j_common_ptr common) {
    auto* own = reinterpret_cast<JpegCheckErrors*>(common->err);
    (*common->err->format_message)(common, own->message);
    std::longjmp(own->jump, 1);
  };
  errors.base.emit_message = [](j_common_ptr common, int level) {
    auto* own = reinterpret_cast<JpegCheckErrors*>(common->err);
    // Warnings that pixels are missing; others (extra bytes between markers, say) are not.
    const int code = common->err->msg_code;
    if (level < 0 && !own->incomplete && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
      own->incomplete = true;
      (*common->err->format_message)(common, own->message);
    }
  };
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    why = std::string("the picture cannot be decoded (") + errors.message + ")";
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  oneScan = !info.progressive_mode && info.comps_in_scan == info.num_components;
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  jpeg_start_decompress(&info);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * info.output_components, 1);
  // The rows but the last are skipped (their data is still decoded, but not turned into
  // pixels), the last is read.
  if (info.output_height > 1) jpeg_skip_scanlines(&info, info.output_height - 1);
  while (info.output_scanline < info.output_height && !errors.incomplete)
    jpeg_read_scanlines(&info, row, 1);
  if (!errors.incomplete) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (errors.incomplete) {
    why = std::string("the picture's data ends before its last pixel (") + errors.message + ")";
    return false;
  }
  return true;
}

bool JpegDecodesWhole(std::string& data, std::string& why) {
  bool oneScan = false;
  if (JpegCheck(data, why, oneScan)) return true;
  // A picture of one scan that lacks only its end marker holds every pixel's data, but the
  // decoder reads ahead and takes the end of the data for data missing. With the marker put
  // back it meets the marker before the scan's end only where data is really missing. (Not
  // for more scans: a marker where one ends would pass the ones missing over.) The picture
  // is then carried with its end marker, which a reader's decoder wants as well.
  if (!oneScan || (data.size() >= 2 && data.compare(data.size() - 2, 2, "\xFF\xD9") == 0))
    return false;
  std::string unused;
  if (!JpegCheck(data + "\xFF\xD9", unused, oneScan)) return false;
  data += "\xFF\xD9";
  return true;
}

// Dots per inch of an image; 72 when it states none or nothing sensible.
double DotsPerInch(const Magick::Image& image) {
  double dpi = image.xResolution();
  if (image.resolutionUnits() == MagickCore::PixelsPerCentimeterResolution) dpi *= 2.54;
  return dpi >= 1 && dpi <= 100000 ? dpi : 72;
}

QPDFObjectHandle ImageDictionary(int width, int height, const char* colorSpace) {
  return QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " +
                                 std::to_string(width) + " /Height " + std::to_string(height) +
                                 " /ColorSpace " + colorSpace + " /BitsPerComponent 8 >>");
}

// A stream holding `data` compressed once here, so that a linearized save (two passes)
// copies it rather than compressing it twice.
QPDFObjectHandle FlateStream(QPDF& pdf, const std::string& data) {
  Pl_Buffer out("image");
  Pl_Flate flate("image", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  std::shared_ptr<Buffer> packed = out.getBufferSharedPointer();
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceStreamData(
      std::string(reinterpret_cast<const char*>(packed->getBuffer()), packed->getSize()),
      QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  return stream;
}

// The device colour space of samples with `components` components.
const char* DeviceSpace(int components) {
  return components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
}

// Whether an ICC profile can stand as the colour space of samples with `components`
// components (1 gray, 3 RGB, 4 CMYK): a whole profile (the size its header states is its
// length, its signature in place) of that data colour space, describing a device or a colour
// space (not a link between two). Anything else is left out and the samples taken as they are.
bool ProfileFits(const std::string& profile, int components) {
  if (profile.size() < 132 || profile.compare(36, 4, "acsp") != 0) return false;
  auto byte = [&](size_t i) -> uint32_t { return static_cast<unsigned char>(profile[i]); };
  if ((byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) != profile.size()) return false;
  const std::string kind = profile.substr(12, 4), space = profile.substr(16, 4);
  if (kind == "link" || kind == "abst" || kind == "nmcl") return false;
  return (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ") ||
         (components == 4 && space == "CMYK");
}

// The profile as an ICC-based colour space, the device space it stands for as alternate.
QPDFObjectHandle IccBasedSpace(QPDF& pdf, const std::string& profile, int components) {
  QPDFObjectHandle stream = FlateStream(pdf, profile);
  stream.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(components));
  stream.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName(DeviceSpace(components)));
  QPDFObjectHandle space = QPDFObjectHandle::newArray();
  space.appendItem(QPDFObjectHandle::newName("/ICCBased"));
  space.appendItem(stream);
  return space;
}

// The profile's colour space when it fits the samples, else the device space.
QPDFObjectHandle ColourSpace(QPDF& pdf, const std::string& profile, int components) {
  if (ProfileFits(profile, components)) return IccBasedSpace(pdf, profile, components);
  return QPDFObjectHandle::newName(DeviceSpace(components));
}

// The size an image's header states, for the formats whose header says it plainly; 0 x 0
// when unknown. Checked against the engine's limits before anything is decoded.
std::pair<uint64_t, uint64_t> StatedSize(const std::string& data, const std::string& format) {
  auto byte = [&](size_t i) -> uint64_t { return static_cast<unsigned char>(data[i]); };
  auto be32 = [&](size_t i) {
    return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
  };
  auto le16 = [&](size_t i) { return byte(i) | byte(i + 1) << 8; };
  auto le32 = [&](size_t i) { return le16(i) | le16(i + 2) << 16; };
  if (format == "PNG" && data.size() >= 24 && data.compare(12, 4, "IHDR") == 0)
    return {be32(16), be32(20)};
  if (format == "GIF" && data.size() >= 10) return {le16(6), le16(8)};
  if (format == "BMP" && data.size() >= 26 && data.compare(0, 2, "BM") == 0) {
    // The core header of OS/2 1.x (12 bytes) has 16-bit sizes; every later header 32-bit
    // ones, a negative height for rows stored top down.
    if (le32(14) == 12) return {le16(18), le16(20)};
    const int32_t height = static_cast<int32_t>(le32(22));
    return {le32(18), static_cast<uint64_t>(height < 0 ? -int64_t(height) : height)};
  }
  return {0, 0};
}

// The engine's limits on an image (its security policy caps them; a program cannot raise
// them), and a reason naming them for an image beyond.
bool BeyondLimits(uint64_t width, uint64_t height) {
  return width > Magick::ResourceLimits::width() || height > Magick::ResourceLimits::height() ||
         width * height > Magick::ResourceLimits::area();
}

std::string LimitsText() {
  return "at most " + std::to_string(Magick::ResourceLimits::width()) + " by " +
         std::to_string(Magick::ResourceLimits::height()) + " pixels and " +
         std::to_string(Magick::ResourceLimits::area() / 1000000) + " megapixels";
}

// Whether a page of a classic TIFF has a strip or tile whose data begins at or past the end
// of the file: the coder reads no byte of it and makes up black pixels without an error (a
// tiled page whose tiles all lie beyond the end opens as a black page). A directory it cannot
// read whole is left to the coder.
bool TiffDataPastTheEnd(const std::string& data) {
  const uint64_t size = data.size();
  if (size < 8) return false;
  const bool little = data.compare(0, 2, "II") == 0;
  if (!little && data.compare(0, 2, "MM") != 0) return false;
  auto at = [&](uint64_t i, int bytes) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) {
      const uint64_t b = static_cast<unsigned char>(data[i + k]);
      value |= b << (8 * (little ? k : bytes - 1 - k));
    }
    return value;
  };
  if (at(2, 2) != 42) return false;  // BigTIFF: the coder's checks
  std::set<uint64_t> seen;
  for (uint64_t ifd = at(4, 4); ifd != 0 && ifd + 2 <= size && seen.insert(ifd).second;) {
    const uint64_t entries = at(ifd, 2);
    if (ifd + 2 + entries * 12 + 4 > size) return false;
    std::vector<uint64_t> offsets, lengths;  // of the strips or the tiles
    for (uint64_t e = 0; e < entries; ++e) {
      const uint64_t entry = ifd + 2 + e * 12;
      const uint64_t tag = at(entry, 2), type = at(entry + 2, 2), count = at(entry + 4, 4);
      const int width = type == 3 ? 2 : type == 4 ? 4 : 0;  // SHORT, LONG
      if ((tag != 273 && tag != 279 && tag != 324 && tag != 325) || width == 0) continue;
      const uint64_t first = count * width <= 4 ? entry + 8 : at(entry + 8, 4);
      if (count > size || first + count * width > size) continue;
      std::vector<uint64_t>& values = tag == 273 || tag == 324 ? offsets : lengths;
      for (uint64_t k = 0; k < count; ++k)
        values.push_back(at(first + k * width, width));
    }
    for (size_t k = 0; k < offsets.size() && k < lengths.size(); ++k)
      if (lengths[k] > 0 && offsets[k] >= size) return true;
    ifd = at(ifd + 2 + entries * 12, 4);
  }
  return false;
}

// The pictures of the image: every page of a TIFF, the first frame of anything else (a
// PhotoCD at its base resolution). Only the coder named reads the data. A complaint of the
// coder that still gives a picture (a warning, a header that disagrees with the file's
// length) is no failure; a read that gives no picture throws.
std::vector<Magick::Image> ReadPictures(const std::string& data, const std::string& format) {
  std::vector<Magick::Image> pictures;
  if (format == "TIFF") {
    if (TiffDataPastTheEnd(data))
      throw std::runtime_error("a strip or tile of it lies past the end of the file");
    MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    std::snprintf(info->filename, sizeof info->filename, "TIFF:");
    MagickCore::SetImageInfo(info, 0, exception);
    MagickCore::Image* list = MagickCore::BlobToImage(info, data.data(), data.size(), exception);
    const MagickCore::ExceptionType severity = exception->severity;
    const std::string reason = exception->reason ? exception->reason : "the coder read no picture";
    for (MagickCore::Image* frame = list; frame; frame = frame->next) {
      MagickCore::Image* copy =
          MagickCore::CloneImage(frame, 0, 0, MagickCore::MagickTrue, exception);
      if (copy) pictures.emplace_back(copy);
    }
    if (list) MagickCore::DestroyImageList(list);
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(info);
    if (severity == MagickCore::ResourceLimitError) throw Magick::ErrorResourceLimit(reason);
    // An error of the coder (a strip past the end of the file, data it cannot decode) means
    // a page did not decode whole, whatever pixels it made up for the rest; a warning does not.
    if (pictures.empty() || severity >= MagickCore::ErrorException)
      throw std::runtime_error(reason);
    return pictures;
  }
  Magick::Image picture;
  picture.quiet(true);     // warnings are no failure
  picture.magick(format);  // this coder and no other reads the data
  if (format != "PCD") {   // for a PhotoCD the scene picks the resolution: keep the base one
    picture.subImage(0);
    picture.subRange(1);
  }
  try {
    picture.read(Magick::Blob(data.data(), data.size()));
  } catch (const Magick::ErrorResourceLimit&) {
    throw;
  } catch (const Magick::Exception&) {
    if (picture.columns() == 0 || picture.rows() == 0) throw;
  }
  if (picture.columns() == 0 || picture.rows() == 0) throw std::runtime_error("no picture in it");
  pictures.push_back(picture);
  return pictures;
}

// PNG is decoded by libpng itself: ImageMagick's pixel cache holds a gray PNG twice while
// reading it, and a gray 600 dpi A3 scan runs out of the cache its policy allows.
constexpr uint64_t kLargestPngPixels = 256'000'000;

// Why a PNG of that size is not read: more pixels than `most`.
std::string BeyondPngLimit(uint64_t width, uint64_t height, uint64_t most) {
  return "the image (" + std::to_string(width) + " by " + std::to_string(height) +
         " pixels) is larger than the image engine allows (at most " +
         std::to_string(most / 1000000) + " megapixels)";
}

struct PngPicture {
  int width = 0, height = 0;
  double dpi = 72;
  bool gray = false;
  std::string colour, mask;  // mask empty: opaque
};

// Dots per inch from the pHYs chunk (pixels per metre); 72 when there is none.
double PngDotsPerInch(const std::string& data) {
  auto byte = [&](size_t i) -> uint32_t { return static_cast<unsigned char>(data[i]); };
  size_t i = 8;
  while (i + 12 <= data.size()) {
    const uint32_t length = byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    if (data.compare(i + 4, 4, "IDAT") == 0 || length > data.size()) break;
    if (data.compare(i + 4, 4, "pHYs") == 0 && length >= 9 && i + 17 <= data.size() &&
        byte(i + 16) == 1) {
      const uint32_t perMetre =
          byte(i + 8) << 24 | byte(i + 9) << 16 | byte(i + 10) << 8 | byte(i + 11);
      const double dpi = perMetre * 0.0254;
      return dpi >= 1 && dpi <= 100000 ? dpi : 72;
    }
    i += 12 + size_t(length);
  }
  return 72;
}

// Decodes a PNG to 8-bit gray or RGB and its alpha. Warnings of libpng (a damaged ancillary
// chunk, a colour profile it does not like) are no failure. False, with `why`.
bool ReadPng(const std::string& data, PngPicture& out, std::string& why, bool& tooLarge) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    why = std::string("the file is no PNG image (") + image.message + ")";
    return false;
  }
  const uint64_t pixels = uint64_t(image.width) * image.height;
  if (pixels > kLargestPngPixels) {
    why = BeyondPngLimit(image.width, image.height, kLargestPngPixels);
    tooLarge = true;
    png_image_free(&image);
    return false;
  }
  out.gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = out.gray ? (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY)
                          : (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
  std::string buffer(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    why = std::string("the file is no PNG image (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.dpi = PngDotsPerInch(data);
  if (!alpha) {
    out.colour = std::move(buffer);
    return true;
  }
  const size_t channels = out.gray ? 1 : 3;
  out.colour.resize(pixels * channels);
  out.mask.resize(pixels);
  bool opaque = true;
  for (size_t p = 0; p < pixels; ++p) {
    std::copy_n(buffer.data() + p * (channels + 1), channels, out.colour.data() + p * channels);
    out.mask[p] = buffer[p * (channels + 1) + channels];
    opaque = opaque && out.mask[p] == char(0xFF);
  }
  if (opaque) out.mask.clear();
  return true;
}

uint32_t Be32At(const std::string& data, size_t i);

// A PNG decoded at its own depth: 16-bit files that cannot be carried as they are, files with
// a colour profile, and files whose gamma is not sRGB's. Browsers
// take a PNG without colour information (no sRGB, iCCP or gAMA) for sRGB, an embedded profile
// as its colour space, and a gamma other than sRGB's as the encoding of linear light, which
// they convert to sRGB: the samples are kept as they are in the first two cases (with the
// profile), converted in the third.
struct DeepPng {
  int width = 0, height = 0, depth = 8;  // depth of the samples kept: 8 or 16
  double dpi = 72;
  bool gray = false;
  std::string colour, mask;  // big-endian samples; mask empty: opaque
  std::string profile;       // the ICC profile, when the file has one
};

// The file's colour information, read before anything is decoded: its depth, colour type and
// interlacing, whether it has a colour profile, its gamma, and whether its samples are light at
// a gamma other than sRGB's (a gAMA chunk not about 1/2.2, and no sRGB or iCCP chunk that
// would say otherwise).
struct PngColourInfo {
  int depth = 0;
  int colourType = -1;
  bool interlaced = false;
  bool profile = false;
  bool srgb = false;
  uint32_t gamma = 0;  // the gAMA chunk's, 0 for none
  bool OtherGamma() const {
    return gamma != 0 && (gamma < 45000 || gamma > 46000) && !srgb && !profile;
  }
  // Decoded at its depth by ReadDeepPng.
  bool Deep() const { return depth == 16 || profile || OtherGamma(); }
};
PngColourInfo PngColourInfoOf(const std::string& data) {
  PngColourInfo info;
  size_t i = 8;
  while (i + 12 <= data.size()) {
    const uint32_t length = Be32At(data, i);
    if (length > data.size() - i - 12) break;
    const std::string type = data.substr(i + 4, 4);
    if (type == "IHDR" && length == 13) {
      info.depth = static_cast<unsigned char>(data[i + 16]);
      info.colourType = static_cast<unsigned char>(data[i + 17]);
      info.interlaced = data[i + 20] != 0;
    }
    if (type == "gAMA" && length == 4) info.gamma = Be32At(data, i + 8);
    if (type == "iCCP") info.profile = true;
    if (type == "sRGB") info.srgb = true;
    if (type == "IDAT") break;
    i += 12 + size_t(length);
  }
  return info;
}

struct PngMemory {
  const std::string* data;
  size_t at = 8;
};

// libpng's reader of a PNG held in memory: a failure of libpng ends the read at the caller's
// setjmp, its message in `failure` (warnings are no failure). Null when libpng cannot start.
png_structp NewPngReader(std::string& failure) {
  return png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &failure,
      [](png_structp p, png_const_charp message) {
        *static_cast<std::string*>(png_get_error_ptr(p)) = message;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
}

// The reader reads from `source`, after the signature (checked by the caller).
void ReadPngFrom(png_structp png, PngMemory& source) {
  png_set_sig_bytes(png, 8);
  png_set_read_fn(png, &source, [](png_structp p, png_bytep to, png_size_t count) {
    auto* memory = static_cast<PngMemory*>(png_get_io_ptr(p));
    if (memory->at + count > memory->data->size()) png_error(p, "the file ends early");
    std::memcpy(to, memory->data->data() + memory->at, count);
    memory->at += count;
  });
}

bool ReadDeepPng(const std::string& data, DeepPng& out, std::string& why, bool& tooLarge) {
  if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0) {
    why = "the file is no PNG image";
    return false;
  }
  std::string failure;
  png_structp png = NewPngReader(failure);
  if (!png) {
    why = "the PNG decoder cannot start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngMemory source{&data};
  std::vector<png_bytep> rows;
  std::string pixels;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    why = "the file is no PNG image (" + (failure.empty() ? std::string("damaged") : failure) + ")";
    return false;
  }
  ReadPngFrom(png, source);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Twice the bytes a sample at 16 bits: half the pixels of the 8-bit limit.
  const uint64_t most =
      png_get_bit_depth(png, info) == 16 ? kLargestPngPixels / 2 : kLargestPngPixels;
  if (uint64_t(width) * height > most) {
    why = BeyondPngLimit(width, height, most);
    tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Palette and low depths widened to 8 bits, a transparent colour to an alpha channel;
  // 16-bit samples stay 16 bits, big-endian as the PDF wants them.
  png_set_expand(png);
  png_set_interlace_handling(png);
  png_charp profileName = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  int compression = 0;
  if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileLength) && profile &&
      profileLength >= 128)
    out.profile.assign(reinterpret_cast<const char*>(profile), profileLength);
  double gamma = 0;
  int intent = 0;
  const bool srgb = png_get_sRGB(png, info, &intent) != 0;
  if (!srgb && out.profile.empty()) png_get_gAMA(png, info, &gamma);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels.resize(rowBytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(pixels.data()) + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  out.width = int(width);
  out.height = int(height);
  out.depth = depth == 16 ? 16 : 8;
  out.gray = (type & PNG_COLOR_MASK_COLOR) == 0;
  out.dpi = PngDotsPerInch(data);
  const size_t bytes = size_t(out.depth / 8);
  const size_t colours = out.gray ? 1 : 3;
  const bool alpha = size_t(channels) == colours + 1;
  // A gamma other than sRGB's (about 1/2.2): the samples are light at that gamma, turned into
  // sRGB's encoding.
  std::vector<uint16_t> table;
  if (gamma > 0 && (gamma < 0.45 || gamma > 0.46)) {
    const uint32_t top = out.depth == 16 ? 65535 : 255;
    table.resize(top + 1);
    for (uint32_t v = 0; v <= top; ++v) {
      const double light = std::pow(double(v) / top, 1.0 / gamma);
      const double encoded =
          light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
      table[v] = uint16_t(std::lround(std::clamp(encoded, 0.0, 1.0) * top));
    }
  }
  const size_t count = size_t(width) * height;
  out.colour.resize(count * colours * bytes);
  if (alpha) out.mask.resize(count * bytes);
  bool opaque = true;
  for (size_t p = 0; p < count; ++p) {
    const char* pixel = pixels.data() + p * size_t(channels) * bytes;
    for (size_t c = 0; c < colours; ++c) {
      const char* sample = pixel + c * bytes;
      char* to = out.colour.data() + (p * colours + c) * bytes;
      if (table.empty()) {
        std::copy_n(sample, bytes, to);
        continue;
      }
      uint32_t v = static_cast<unsigned char>(sample[0]);
      if (bytes == 2) v = v << 8 | static_cast<unsigned char>(sample[1]);
      const uint16_t w = table[v];
      if (bytes == 2) {
        to[0] = char(w >> 8);
        to[1] = char(w & 0xFF);
      } else {
        to[0] = char(w);
      }
    }
    if (alpha) {
      const char* a = pixel + colours * bytes;
      std::copy_n(a, bytes, out.mask.data() + p * bytes);
      for (size_t k = 0; k < bytes; ++k)
        opaque = opaque && a[k] == char(0xFF);
    }
  }
  if (opaque) out.mask.clear();
  return true;
}

// A PNG whose data a PDF can carry as it is: its compressed rows go into the document
// unchanged, with the PNG predictor to undo the row filters, and nothing is decoded.
struct PngPassThrough {
  uint32_t width = 0, height = 0;
  int depth = 0, channels = 0;  // bits per sample; 1 gray, 3 RGB, 1 palette index
  std::string palette;          // RGB triples of a palette image; empty otherwise
  std::string data;             // the IDAT chunks' data, joined
  double dpi = 72;
  std::string profile;  // the iCCP chunk's profile, when it has one that inflates
};

// The profile of an iCCP chunk's body (a name, its end, the compression method 0 and the
// profile deflated), at most as large as libpng takes one; empty when it is anything else.
std::string IccpProfile(const std::string& data, size_t body, size_t length) {
  const size_t end = data.find('\0', body);
  if (end == std::string::npos || end == body || end - body > 79 || end + 2 > body + length ||
      data[end + 1] != 0)
    return {};
  constexpr size_t kMost = 8'000'000;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string profile;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + end + 2));
  z.avail_in = static_cast<uInt>(body + length - end - 2);
  int status = Z_OK;
  while (status == Z_OK && profile.size() < kMost) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    profile.append(chunk, sizeof chunk - z.avail_out);
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // the data ends early
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || profile.size() > kMost) return {};
  return profile;
}

// Encoded data put into a stream as it is, without copying it: the document writes it from
// here whenever it is saved.
void CarryData(QPDFObjectHandle& stream, std::string data, const QPDFObjectHandle& filter,
               const QPDFObjectHandle& parms) {
  auto kept = std::make_shared<const std::string>(std::move(data));
  stream.replaceStreamData(
      [kept](Pipeline* out) {
        out->write(reinterpret_cast<const unsigned char*>(kept->data()), kept->size());
        out->finish();
      },
      filter, parms);
}

uint32_t Be32At(const std::string& data, size_t i) {
  auto byte = [&](size_t k) -> uint32_t { return static_cast<unsigned char>(data[k]); };
  return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
}

// The PNG's rows as they are, when a PDF can carry them: gray or RGB of 1 to 16 bits or
// palette of 1 to 8 bits, not interlaced, no transparency, no gamma but the usual one, every chunk
// that matters intact by its checksum. False for anything else; the caller then decodes the image.
bool ReadPngPassThrough(const std::string& data, PngPassThrough& png) {
  if (data.size() < 8 + 25 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  size_t i = 8;
  int colourType = -1;
  bool ended = false;
  while (!ended) {
    if (i + 12 > data.size()) return false;
    const uint32_t length = Be32At(data, i);
    if (length > data.size() - i - 12) return false;
    const std::string type = data.substr(i + 4, 4);
    const size_t body = i + 8;
    const bool critical = (static_cast<unsigned char>(type[0]) & 0x20) == 0;
    if (critical || type == "tRNS" || type == "gAMA" || type == "pHYs" || type == "iCCP") {
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data() + i + 4), length + 4);
      if (crc != Be32At(data, body + length)) return false;
    }
    if (type == "IHDR") {
      if (i != 8 || length != 13) return false;
      png.width = Be32At(data, body);
      png.height = Be32At(data, body + 4);
      png.depth = static_cast<unsigned char>(data[body + 8]);
      colourType = static_cast<unsigned char>(data[body + 9]);
      const int compression = data[body + 10], filter = data[body + 11],
                interlace = data[body + 12];
      if (compression != 0 || filter != 0 || interlace != 0) return false;
      if (png.width == 0 || png.height == 0 || png.width > 0x7fffffff || png.height > 0x7fffffff)
        return false;
      if (uint64_t(png.width) * png.height > kLargestPngPixels) return false;
      const int d = png.depth;
      if (colourType == 0 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) {
        png.channels = 1;
      } else if (colourType == 2 && (d == 8 || d == 16)) {
        png.channels = 3;
      } else if (colourType == 3 && (d == 1 || d == 2 || d == 4 || d == 8)) {
        png.channels = 1;
      } else {
        return false;  // with alpha, or not a PNG
      }
    } else if (colourType < 0) {
      return false;
    } else if (type == "PLTE") {
      if (length % 3 != 0 || length == 0 || length > 768) return false;
      png.palette = data.substr(body, length);
    } else if (type == "tRNS") {
      return false;  // transparency: decoded, for its soft mask
    } else if (type == "gAMA") {
      const uint32_t gamma = length == 4 ? Be32At(data, body) : 0;
      if (gamma < 45000 || gamma > 46000) return false;  // not the usual 1/2.2: decoded
    } else if (type == "pHYs") {
      if (length >= 9 && data[body + 8] == 1) {
        const double dpi = Be32At(data, body) * 0.0254;
        png.dpi = dpi >= 1 && dpi <= 100000 ? dpi : 72;
      }
    } else if (type == "iCCP") {
      // A profile that is damaged is left out, as a decoder leaves it out.
      png.profile = IccpProfile(data, body, length);
    } else if (type == "IDAT") {
      png.data.append(data, body, length);
    } else if (type == "IEND") {
      ended = true;
    } else if (critical) {
      return false;  // a critical chunk not known here
    }
    i = body + length + 4;
  }
  if (png.data.empty()) return false;
  if (colourType == 3) {
    if (png.palette.empty()) return false;
    // Indexes beyond the palette show as black, as a decoder shows them.
    png.palette.resize(std::max(png.palette.size(), size_t(3) << png.depth), '\0');
  }
  // A zlib stream's header (deflate, its check bits right); the chunks' checksums vouch for
  // the rest as the writer made it.
  const auto cmf = static_cast<unsigned char>(png.data[0]);
  const auto flg = static_cast<unsigned char>(png.data.size() > 1 ? png.data[1] : 0);
  return png.data.size() > 2 && (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 &&
         (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

// The image of a PNG carried as it is.
QPDFObjectHandle PassThroughImage(QPDF& pdf, PngPassThrough& png) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
  const std::string parms = "<< /Predictor 15 /Colors " + std::to_string(png.channels) +
                            " /BitsPerComponent " + std::to_string(png.depth) + " /Columns " +
                            std::to_string(png.width) + " >>";
  CarryData(image, std::move(png.data), QPDFObjectHandle::newName("/FlateDecode"),
            QPDFObjectHandle::parse(parms));
  QPDFObjectHandle dict = QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(png.width) + " /Height " +
      std::to_string(png.height) + " /BitsPerComponent " + std::to_string(png.depth) + " >>");
  if (!png.palette.empty()) {
    QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
    indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
    indexed.appendItem(ColourSpace(pdf, png.profile, 3));
    indexed.appendItem(QPDFObjectHandle::newInteger(int(png.palette.size() / 3) - 1));
    indexed.appendItem(QPDFObjectHandle::newString(png.palette));
    dict.replaceKey("/ColorSpace", indexed);
  } else {
    dict.replaceKey("/ColorSpace", ColourSpace(pdf, png.profile, png.channels));
  }
  for (const std::string& key : dict.getKeys())
    image.getDict().replaceKey(key, dict.getKey(key));
  return image;
}

// A page of the picture's size at its resolution showing it upright, within the sizes a
// page may have (3 units to 200 inches a side): a picture larger or smaller is scaled to fit,
// keeping its aspect (one so long and thin that both sides cannot fit is cut to the sizes).
// `orientation` (1 to 8, numbered as in Exif) says where the stored rows and columns are to
// be shown, mirrored or turned; 5 to 8 turn the picture a quarter, so that the page is as
// wide as the stored picture is high.
void AddPicturePage(QPDF& pdf, QPDFObjectHandle image, int width, int height, double dpi,
                    int orientation = 1) {
  const bool turned = orientation >= 5 && orientation <= 8;
  double pageWidth = (turned ? height : width) * 72.0 / dpi;
  double pageHeight = (turned ? width : height) * 72.0 / dpi;
  double scale = std::min(1.0, kLargestPageSide / std::max(pageWidth, pageHeight));
  scale = std::max(scale, kSmallestPageSide / std::min(pageWidth, pageHeight));
  pageWidth = std::clamp(pageWidth * scale, kSmallestPageSide, kLargestPageSide);
  pageHeight = std::clamp(pageHeight * scale, kSmallestPageSide, kLargestPageSide);
  // The image's unit square onto the page: its first row and column where the orientation
  // shows them.
  const double w = pageWidth, h = pageHeight;
  const std::array<double, 6> placed[] = {
      {w, 0, 0, h, 0, 0},    // 1: as stored
      {-w, 0, 0, h, w, 0},   // 2: mirrored left to right
      {-w, 0, 0, -h, w, h},  // 3: turned half round
      {w, 0, 0, -h, 0, h},   // 4: mirrored top to bottom
      {0, -h, -w, 0, w, h},  // 5: rows shown as columns from the left
      {0, -h, w, 0, 0, h},   // 6: turned a quarter clockwise
      {0, h, w, 0, 0, 0},    // 7: rows shown as columns from the right, upwards
      {0, h, -w, 0, w, 0},   // 8: turned a quarter anticlockwise
  };
  const std::array<double, 6>& m =
      placed[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
  std::ostringstream content;
  content.imbue(std::locale::classic());
  content << "q " << m[0] << " " << m[1] << " " << m[2] << " " << m[3] << " " << m[4] << " " << m[5]
          << " cm /Im0 Do Q\n";
  QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, content.str());
  std::ostringstream box;
  box.imbue(std::locale::classic());
  box << "[0 0 " << pageWidth << " " << pageHeight << "]";
  QPDFObjectHandle page = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + box.str() + " >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", contents);
  pdf.addPage(page, false);
}

// Stored samples as an image of the document: in the profile's colour space when it fits them
// (else the device space), at the shape's depth, `mask` (when given, of the same depth) its
// soft mask.
QPDFObjectHandle ImageOf(QPDF& pdf, QPDFObjectHandle image, std::optional<QPDFObjectHandle> mask,
                         const SampleShape& shape, const std::string& profile) {
  QPDFObjectHandle dict = ImageDictionary(int(shape.width), int(shape.height), "/DeviceGray");
  dict.replaceKey("/ColorSpace", ColourSpace(pdf, profile, shape.components));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(shape.depth));
  for (const std::string& key : dict.getKeys())
    image.getDict().replaceKey(key, dict.getKey(key));
  if (mask) {
    QPDFObjectHandle softDict = ImageDictionary(int(shape.width), int(shape.height), "/DeviceGray");
    softDict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(shape.depth));
    for (const std::string& key : softDict.getKeys())
      mask->getDict().replaceKey(key, softDict.getKey(key));
    image.getDict().replaceKey("/SMask", *mask);
  }
  return image;
}

// Decoded samples as an image of the document: stored as a PNG writer stores them (ImageOf),
// an alpha channel (empty for none) as soft mask.
QPDFObjectHandle DecodedImage(QPDF& pdf, const std::string& colour, const std::string& mask,
                              const SampleShape& shape, const std::string& profile) {
  SampleShape alpha = shape;
  alpha.components = 1;
  return ImageOf(pdf, PredictedStream(pdf, colour, shape),
                 mask.empty() ? std::nullopt : std::optional(PredictedStream(pdf, mask, alpha)),
                 shape, profile);
}

// Whether a PNG is read a row at a time (ReadPngByRows): 8-bit gray or RGB with an alpha
// channel, not interlaced, with no gamma but the usual one, so that its samples are taken as
// they are. Decoding such a picture whole would take five bytes a pixel, and a soft mask makes
// it larger than the same picture without alpha, which goes in undecoded.
bool ReadByRows(const PngColourInfo& info) {
  return info.depth == 8 && (info.colourType == 4 || info.colourType == 6) && !info.interlaced &&
         !info.profile && (info.gamma == 0 || (info.gamma >= 45000 && info.gamma <= 46000));
}

// A PNG of that kind read a row at a time, its colours and its alpha stored as they come (as a
// PNG writer stores them): its memory is that of the compressed streams, whatever its size.
// False, with `why`.
bool ReadPngByRows(const std::string& data, QPDF& pdf, PngPicture& out, QPDFObjectHandle& image,
                   std::string& why, bool& tooLarge) {
  std::string failure;
  png_structp png = NewPngReader(failure);
  if (!png) {
    why = "the PNG decoder cannot start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngMemory source{&data};
  std::string row, colours, alpha;
  std::optional<PredictedRows> colourData, alphaData;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    why = "the file is no PNG image (" + (failure.empty() ? std::string("damaged") : failure) + ")";
    return false;
  }
  ReadPngFrom(png, source);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (uint64_t(width) * height > kLargestPngPixels) {
    why = BeyondPngLimit(width, height, kLargestPngPixels);
    tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out.width = int(width);
  out.height = int(height);
  out.gray = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
  out.dpi = PngDotsPerInch(data);
  const size_t channels = out.gray ? 1 : 3;
  const SampleShape shape{width, height, int(channels), 8};
  colourData.emplace(shape);
  alphaData.emplace(SampleShape{width, height, 1, 8});
  row.resize(size_t(width) * (channels + 1));
  colours.resize(size_t(width) * channels);
  alpha.resize(width);
  bool opaque = true;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
    for (size_t x = 0; x < width; ++x) {
      std::copy_n(row.data() + x * (channels + 1), channels, colours.data() + x * channels);
      alpha[x] = row[x * (channels + 1) + channels];
      opaque = opaque && alpha[x] == char(0xFF);
    }
    colourData->Add(colours.data());
    alphaData->Add(alpha.data());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image = ImageOf(pdf, colourData->Stream(pdf),
                  opaque ? std::nullopt : std::optional(alphaData->Stream(pdf)), shape, "");
  return true;
}

// The picture's pixels as an image of the document, as the engine decoded them: gray, RGB or
// CMYK at 8 or 16 bits (as the file holds them), its embedded ICC profile as colour space
// when it fits, an alpha channel as soft mask; a picture of black and white only coded as a
// fax coder codes it.
QPDFObjectHandle PictureImage(QPDF& pdf, Magick::Image& picture) {
  const uint32_t width = static_cast<uint32_t>(picture.columns());
  const uint32_t height = static_cast<uint32_t>(picture.rows());
  const bool alpha = picture.matte();
  const bool gray = picture.colorSpace() == MagickCore::GRAYColorspace;
  const bool cmyk = picture.colorSpace() == MagickCore::CMYKColorspace;
  SampleShape shape{width, height, gray ? 1 : cmyk ? 4 : 3, picture.depth() > 8 ? 16 : 8};
  const size_t count = size_t(width) * height;
  const size_t channels = size_t(shape.components) + (alpha ? 1 : 0);
  const std::string map = std::string(gray ? "R" : cmyk ? "CMYK" : "RGB") + (alpha ? "A" : "");
  const size_t bytes = size_t(shape.depth / 8);
  std::string pixels(count * channels * bytes, '\0');
  picture.write(0, 0, width, height, map, bytes == 2 ? Magick::ShortPixel : Magick::CharPixel,
                pixels.data());
  if (bytes == 2) {  // the engine's own byte order to the document's, big-endian
    for (size_t i = 0; i < pixels.size(); i += 2) {
      uint16_t v = 0;
      std::memcpy(&v, pixels.data() + i, 2);
      pixels[i] = char(v >> 8);
      pixels[i + 1] = char(v & 0xFF);
    }
  }
  const Magick::Blob icc = picture.iccColorProfile();
  const std::string profile(static_cast<const char*>(icc.data()), icc.length());
  if (gray && !alpha && bytes == 1) {
    if (std::optional<QPDFObjectHandle> bilevel = BilevelStream(pdf, pixels, width, height)) {
      QPDFObjectHandle dict = ImageDictionary(int(width), int(height), "/DeviceGray");
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
      for (const std::string& key : dict.getKeys())
        bilevel->getDict().replaceKey(key, dict.getKey(key));
      return *bilevel;
    }
  }
  if (!alpha) return DecodedImage(pdf, pixels, "", shape, profile);
  std::string colour(count * size_t(shape.components) * bytes, '\0'), mask(count * bytes, '\0');
  const size_t pixelBytes = channels * bytes, colourBytes = size_t(shape.components) * bytes;
  bool opaque = true;
  for (size_t p = 0; p < count; ++p) {
    const char* pixel = pixels.data() + p * pixelBytes;
    std::copy_n(pixel, colourBytes, colour.data() + p * colourBytes);
    std::copy_n(pixel + colourBytes, bytes, mask.data() + p * bytes);
    for (size_t k = 0; k < bytes; ++k)
      opaque = opaque && pixel[colourBytes + k] == char(0xFF);
  }
  if (opaque) mask.clear();
  return DecodedImage(pdf, colour, mask, shape, profile);
}

// The image of a PNG decoded at its depth: its samples, its profile as the colour space
// (the device space it stands for as the alternate), its alpha as soft mask, all at its depth.
QPDFObjectHandle DeepPngImage(QPDF& pdf, DeepPng& png) {
  return DecodedImage(pdf, png.colour, png.mask,
                      {uint32_t(png.width), uint32_t(png.height), png.gray ? 1 : 3, png.depth},
                      png.profile);
}

}  // namespace

// Builds the document as image_pdf.h describes BuildImagePdf.
std::shared_ptr<QPDF> BuildImagePdfHere(const std::filesystem::path& file,
                                        const std::string& format, std::string& why,
                                        bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) {
    why = ec ? "the file cannot be read" : "the file is empty";
    return nullptr;
  }
  if (size > kLargestImageFile) {
    why = "the image file is too large";
    if (tooLarge) *tooLarge = true;
    return nullptr;
  }
  std::string data;
  {
    std::ifstream in(file, std::ios::binary);
    data.resize(size);
    in.read(data.data(), std::streamsize(size));
    data.resize(size_t(in.gcount()));
    if (data.empty() || in.bad()) {
      why = "the file cannot be read";
      return nullptr;
    }
  }

  InitMagick();
  JpegFrame jpeg = format == "JPEG" ? ReadJpegFrame(data) : JpegFrame{};
  auto [statedWidth, statedHeight] = jpeg.width > 0 && jpeg.height > 0
                                         ? std::pair<uint64_t, uint64_t>(jpeg.width, jpeg.height)
                                         : StatedSize(data, format);
  auto beyond = [&](const std::string& size) {
    why = "the image" + size + " is larger than the image engine allows (" + LimitsText() + ")";
    if (tooLarge) *tooLarge = true;
    return nullptr;
  };
  if (format != "PNG" && BeyondLimits(statedWidth, statedHeight))
    return beyond(" (" + std::to_string(statedWidth) + " by " + std::to_string(statedHeight) +
                  " pixels)");

  // A JPEG is decoded once, whatever then carries it: a picture whose data ends early, or
  // that the decoder cannot read, is no picture.
  if (format == "JPEG" && !JpegDecodesWhole(data, why)) return nullptr;

  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->emptyPDF();
  try {
    if (jpeg.usable) {
      // The resolution: the JFIF header's as the engine reads it, without asking the
      // engine, unless an Exif block may say otherwise.
      double dpi = jpeg.jfifDensity >= 1 && jpeg.jfifDensity <= 100000 ? jpeg.jfifDensity : 72;
      if (jpeg.exif) {
        Magick::Image picture;
        picture.quiet(true);
        picture.magick(format);
        picture.subImage(0);
        picture.subRange(1);
        picture.ping(Magick::Blob(data.data(), data.size()));
        dpi = DotsPerInch(picture);
      }
      // The data goes in unchanged; its embedded profile, when whole and of its kind of
      // samples, is its colour space, and the page shows it as its orientation says.
      QPDFObjectHandle dict = ImageDictionary(jpeg.width, jpeg.height, "/DeviceGray");
      dict.replaceKey("/ColorSpace", ColourSpace(*pdf, jpeg.profile, jpeg.components));
      if (jpeg.components == 4 && jpeg.adobe)
        dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
      QPDFObjectHandle image = QPDFObjectHandle::newStream(pdf.get());
      CarryData(image, std::move(data), QPDFObjectHandle::newName("/DCTDecode"),
                QPDFObjectHandle::newNull());
      for (const std::string& key : dict.getKeys())
        image.getDict().replaceKey(key, dict.getKey(key));
      AddPicturePage(*pdf, image, jpeg.width, jpeg.height, dpi, jpeg.orientation);
    } else if (PngPassThrough carried; format == "PNG" && ReadPngPassThrough(data, carried)) {
      AddPicturePage(*pdf, PassThroughImage(*pdf, carried), int(carried.width), int(carried.height),
                     carried.dpi);
    } else if (PngColourInfo colourInfo = format == "PNG" ? PngColourInfoOf(data) : PngColourInfo{};
               colourInfo.Deep()) {
      DeepPng png;
      bool beyondPng = false;
      if (!ReadDeepPng(data, png, why, beyondPng)) {
        if (tooLarge) *tooLarge = beyondPng;
        return nullptr;
      }
      AddPicturePage(*pdf, DeepPngImage(*pdf, png), png.width, png.height, png.dpi);
    } else if (format == "PNG") {
      PngPicture png;
      bool beyondPng = false;
      QPDFObjectHandle image;
      if (ReadByRows(PngColourInfoOf(data))) {
        if (!ReadPngByRows(data, *pdf, png, image, why, beyondPng)) {
          if (tooLarge) *tooLarge = beyondPng;
          return nullptr;
        }
      } else {
        if (!ReadPng(data, png, why, beyondPng)) {
          if (tooLarge) *tooLarge = beyondPng;
          return nullptr;
        }
        image = DecodedImage(*pdf, png.colour, png.mask,
                             {uint32_t(png.width), uint32_t(png.height), png.gray ? 1 : 3, 8}, "");
      }
      AddPicturePage(*pdf, image, png.width, png.height, png.dpi);
    } else {
      for (Magick::Image& picture : ReadPictures(data, format)) {
        const int width = static_cast<int>(picture.columns());
        const int height = static_cast<int>(picture.rows());
        if (width <= 0 || height <= 0) throw std::runtime_error("a picture has no pixels");
        const double dpi = DotsPerInch(picture);
        // The orientation the coder read (Exif, a TIFF's tag): 0 when none.
        const int orientation = static_cast<int>(picture.orientation());
        AddPicturePage(*pdf, PictureImage(*pdf, picture), width, height, dpi,
                       orientation >= 1 && orientation <= 8 ? orientation : 1);
      }
    }
  } catch (const Magick::ErrorResourceLimit&) {
    return beyond(statedWidth ? " (" + std::to_string(statedWidth) + " by " +
                                    std::to_string(statedHeight) + " pixels)"
                              : std::string());
  } catch (const std::exception& e) {
    why = std::string("the file is no ") + format + " image (" + e.what() + ")";
    return nullptr;
  }
  return pdf;
}

}  // namespace plat::acrobat

// The image module's entry (libacrobat-images.so), loaded by the server when the first
// image is opened.
extern "C" __attribute__((visibility("default"))) void FolivexAcrobatBuildImagePdf(
    plat::acrobat::ImagePdfCall* call) {
  call->pdf =
      plat::acrobat::BuildImagePdfHere(*call->file, *call->format, call->why, &call->tooLarge);
}
