#include "image_pdf.h"

#include <Magick++.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace acro {

namespace {

constexpr uintmax_t kLargestImageFile = 512ull << 20;
constexpr double kLargestPageSide = 14400;  // points: 200 inches

void InitMagick() {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

// What the frame header of a JPEG stream says, for passing the data through unchanged.
struct JpegFrame {
  bool usable = false;  // baseline or progressive Huffman, 8 bits per sample
  int width = 0, height = 0, components = 0;
  bool adobe = false;  // an Adobe APP14 marker (its CMYK data is stored inverted)
};

JpegFrame ReadJpegFrame(const std::string& data) {
  JpegFrame frame;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return frame;
  size_t i = 2;
  while (i + 4 <= data.size()) {
    if (byte(i) != 0xFF) return frame;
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
    if (length < 2 || i + 2 + length > data.size()) return frame;
    const size_t body = i + 4;
    if (marker == 0xEE && length >= 7 && data.compare(body, 5, "Adobe") == 0) frame.adobe = true;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 8) return frame;
      int precision = byte(body);
      frame.height = (byte(body + 1) << 8) | byte(body + 2);
      frame.width = (byte(body + 3) << 8) | byte(body + 4);
      frame.components = byte(body + 5);
      frame.usable = (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && precision == 8 &&
                     frame.width > 0 && frame.height > 0 &&
                     (frame.components == 1 || frame.components == 3 || frame.components == 4);
      return frame;
    }
    if (marker == 0xDA) return frame;  // scan data before any frame header
    i += 2 + length;
  }
  return frame;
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

}  // namespace

std::shared_ptr<QPDF> BuildImagePdf(const std::filesystem::path& file, const std::string& format,
                                    std::string& why) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) {
    why = ec ? "the file cannot be read" : "the file is empty";
    return nullptr;
  }
  if (size > kLargestImageFile) {
    why = "the image file is too large";
    return nullptr;
  }
  std::string data;
  {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      why = "the file cannot be read";
      return nullptr;
    }
  }

  InitMagick();
  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->emptyPDF();
  QPDFObjectHandle image;
  int width = 0, height = 0;
  double dpi = 72;
  try {
    Magick::Blob blob(data.data(), data.size());
    JpegFrame jpeg = format == "JPEG" ? ReadJpegFrame(data) : JpegFrame{};
    Magick::Image picture;
    picture.magick(format);  // this coder and no other reads the data
    if (format != "PCD") {   // for a PhotoCD the scene picks the resolution: keep the base one
      picture.subImage(0);
      picture.subRange(1);
    }
    if (jpeg.usable) {
      picture.ping(blob);
      width = jpeg.width;
      height = jpeg.height;
      dpi = DotsPerInch(picture);
      const char* space = jpeg.components == 1   ? "/DeviceGray"
                          : jpeg.components == 3 ? "/DeviceRGB"
                                                 : "/DeviceCMYK";
      image = QPDFObjectHandle::newStream(pdf.get());
      image.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"),
                              QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = ImageDictionary(width, height, space);
      if (jpeg.components == 4 && jpeg.adobe)
        dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
      for (const std::string& key : dict.getKeys())
        image.getDict().replaceKey(key, dict.getKey(key));
    } else {
      picture.read(blob);
      width = static_cast<int>(picture.columns());
      height = static_cast<int>(picture.rows());
      dpi = DotsPerInch(picture);
      const bool alpha = picture.matte();
      const bool gray = picture.colorSpace() == MagickCore::GRAYColorspace;
      Magick::Blob pixels;
      picture.write(&pixels, alpha ? "RGBA" : gray ? "GRAY" : "RGB", 8);
      const auto* bytes = static_cast<const char*>(pixels.data());
      const size_t count = size_t(width) * size_t(height);
      std::string colour, mask;
      if (alpha) {
        if (pixels.length() < count * 4) throw std::runtime_error("short pixel data");
        colour.resize(count * 3);
        mask.resize(count);
        for (size_t p = 0; p < count; ++p) {
          std::copy_n(bytes + p * 4, 3, colour.data() + p * 3);
          mask[p] = bytes[p * 4 + 3];
        }
      } else {
        colour.assign(bytes, pixels.length());
      }
      image = FlateStream(*pdf, colour);
      QPDFObjectHandle dict =
          ImageDictionary(width, height, gray && !alpha ? "/DeviceGray" : "/DeviceRGB");
      for (const std::string& key : dict.getKeys())
        image.getDict().replaceKey(key, dict.getKey(key));
      if (alpha && std::any_of(mask.begin(), mask.end(), [](char c) { return c != char(0xFF); })) {
        QPDFObjectHandle soft = FlateStream(*pdf, mask);
        QPDFObjectHandle softDict = ImageDictionary(width, height, "/DeviceGray");
        for (const std::string& key : softDict.getKeys())
          soft.getDict().replaceKey(key, softDict.getKey(key));
        image.getDict().replaceKey("/SMask", soft);
      }
    }
  } catch (const std::exception& e) {
    why = std::string("the file is no ") + format + " image (" + e.what() + ")";
    return nullptr;
  }
  if (width <= 0 || height <= 0) {
    why = "the image has no pixels";
    return nullptr;
  }

  double pageWidth = width * 72.0 / dpi, pageHeight = height * 72.0 / dpi;
  double scale = std::min(1.0, kLargestPageSide / std::max(pageWidth, pageHeight));
  pageWidth *= scale;
  pageHeight *= scale;
  std::ostringstream content;
  content.imbue(std::locale::classic());
  content << "q " << pageWidth << " 0 0 " << pageHeight << " 0 0 cm /Im0 Do Q\n";
  QPDFObjectHandle contents = QPDFObjectHandle::newStream(pdf.get(), content.str());
  std::ostringstream box;
  box.imbue(std::locale::classic());
  box << "[0 0 " << pageWidth << " " << pageHeight << "]";
  QPDFObjectHandle page = pdf->makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + box.str() + " >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", contents);
  pdf->addPage(page, true);
  return pdf;
}

}  // namespace acro
