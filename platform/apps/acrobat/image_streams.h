// How decoded pictures are stored in a document: the one home of the compression of samples
// the images module decoded (the data it carries as the file had it is not recompressed).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace plat::acrobat {

// The shape of decoded samples: rows of `width` pixels of `components` samples of `depth`
// bits (8 or 16, big-endian), one row after the other.
struct SampleShape {
  uint32_t width = 0, height = 0;
  int components = 1;
  int depth = 8;
};

// The samples as a PNG writer stores them: each row filtered by the PNG filter that leaves the
// least to compress (the smallest sum of the filtered bytes' magnitudes, as libpng and other
// writers choose), then deflated, with the predictor that undoes the filters as a reader
// decodes the stream (/DecodeParms << /Predictor 15 ... >>). A stream of the document, its
// image dictionary left to the caller.
QPDFObjectHandle PredictedStream(QPDF& pdf, const std::string& samples, const SampleShape& shape);

// The same for rows handed over one at a time, as a decoder gives them: only the row before
// and the compressed data are held.
class PredictedRows {
 public:
  explicit PredictedRows(const SampleShape& shape);
  ~PredictedRows();
  PredictedRows(const PredictedRows&) = delete;
  PredictedRows& operator=(const PredictedRows&) = delete;

  // The next row: the shape's width of samples, whole bytes.
  void Add(const char* row);
  // The stream, once every row of the shape was added.
  QPDFObjectHandle Stream(QPDF& pdf);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Gray samples of 8 bits that are all black or white (0 or 255) coded as a fax coder codes
// them (CCITT group 4, one strip, through libtiff): a stream with /CCITTFaxDecode and its
// parameters, 1 bit per pixel. Nothing for samples with any other value.
std::optional<QPDFObjectHandle> BilevelStream(QPDF& pdf, const std::string& samples, uint32_t width,
                                              uint32_t height);

}  // namespace plat::acrobat
