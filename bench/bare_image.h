// The bare engines' conversion of an image, shared by the benchmarks that compare the
// library's image conversion against it.
#pragma once

#include <Magick++.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The bare conversion: the image decoded by ImageMagick, its pixels (or a JPEG's data as it
// is) in a one-page document written by qpdf.
inline void BareImageToPdf(const std::filesystem::path& image, bool jpeg,
                           const std::filesystem::path& out) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle stream;
  Magick::Image picture;
  if (jpeg) {
    std::ifstream in(image, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    picture.ping(image.string());
    stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
  } else {
    picture.read(image.string());
    Magick::Blob pixels;
    picture.write(&pixels, "RGB", 8);
    stream = QPDFObjectHandle::newStream(
        &pdf, std::string(static_cast<const char*>(pixels.data()), pixels.length()));
  }
  const std::string w = std::to_string(picture.columns()), h = std::to_string(picture.rows());
  QPDFObjectHandle dict = QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 /Width " + w +
      " /Height " + h + " >>");
  for (const std::string& key : dict.getKeys())
    stream.getDict().replaceKey(key, dict.getKey(key));
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << >> >> >>"));
  page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", stream);
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q"));
  pdf.addPage(page, true);
  QPDFWriter writer(pdf, out.c_str());
  writer.write();
}

}  // namespace
