/*
 * Turns decoded pixels into compressed PDF stream objects in one of two ways. Gray or colour rows
 * go through a PNG row filter into a single zlib stream, and only the previous raw row is kept
 * between calls. Pure black and white samples are packed to one bit a pixel, and libtiff writes
 * them as a fax-coded TIFF in memory, from which the raw strip is lifted into the stream. Both
 * leave the image dictionary to the caller, but the decode parameters set here must agree exactly
 * with how the bytes were laid out.
 */
#include "image_streams.h"

#include <tiffio.h>
#include <zlib.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plat::acrobat {

namespace {

// Deflates filtered rows handed over one by one into one zlib stream, as PNG writers do
// (level 6, the strategy for filtered data, the most memory for matching).
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&z_, 6, Z_DEFLATED, 15, 9, Z_FILTERED) != Z_OK)
      throw std::runtime_error("the compressor cannot start");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The loop runs until deflate leaves room in the chunk, because a full chunk may mean more
  // output is waiting. With `last` it also runs until Z_STREAM_END, which writes the checksum at
  // the end; after that no more data can be added.
  void Add(const unsigned char* data, size_t size, bool last = false) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      unsigned char chunk[65536];
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      status = deflate(&z_, flush);
      if (status == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
      out_.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z_.avail_out);
    } while (z_.avail_out == 0 || (last && status != Z_STREAM_END));
  }

  // Moves the text out, so it gives the whole stream only once, after the Add with `last`.
  std::string Take() { return std::move(out_); }

 private:
  z_stream z_{};
  std::string out_;
};

// The magnitude of a filtered byte taken as a signed difference.
inline unsigned Magnitude(unsigned char b) {
  // 255 stands for -1 and counts 1, 128 counts 128, the largest possible value.
  return b < 128 ? b : 256u - b;
}

// Ties go to a, then b, then c, in the order the PNG standard fixes; a reader repeats the choice,
// so another order would decode to wrong pixels. With a=10, b=20, c=15, p is 15, pa and pb are
// both 5, and a is taken.
inline unsigned char Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// A row filtered by the PNG filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) at byte
// `i`: `a` the byte a pixel before, `b` the byte above, `c` the byte above `a`.
inline unsigned char Filtered(int type, int x, int a, int b, int c) {
  switch (type) {
    case 1:
      return static_cast<unsigned char>(x - a);
    case 2:
      return static_cast<unsigned char>(x - b);
    case 3:
      // The sum is taken as int, so a + b does not wrap at 256 before it is halved.
      return static_cast<unsigned char>(x - ((a + b) >> 1));
    case 4:
      return static_cast<unsigned char>(x - Paeth(a, b, c));
    default:
      return static_cast<unsigned char>(x);
  }
}

// One row filtered by the PNG filter whose bytes have the smallest sum of magnitudes, written
// to `out` after its type byte. `above` is the row before (zeros for the first), `bpp` the
// bytes of a whole pixel (at least 1). The sums are taken in one pass, the row written in
// another.
void FilterRow(const unsigned char* row, const unsigned char* above, size_t bytes, size_t bpp,
               unsigned char* out) {
  // The index in `sums` is the PNG filter type, so the position of the minimum can be written as
  // the type byte. The formulas must stay the same as in Filtered, or the choice would be made for
  // other bytes than those written.
  std::array<unsigned, 5> sums{};
  for (size_t i = 0; i < bytes; ++i) {
    const int x = row[i];
    // The first pixel has nothing to its left, and PNG takes zeros there.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above[i];
    const int c = i >= bpp ? above[i - bpp] : 0;
    sums[0] += Magnitude(static_cast<unsigned char>(x));
    sums[1] += Magnitude(static_cast<unsigned char>(x - a));
    sums[2] += Magnitude(static_cast<unsigned char>(x - b));
    sums[3] += Magnitude(static_cast<unsigned char>(x - ((a + b) >> 1)));
    sums[4] += Magnitude(static_cast<unsigned char>(x - Paeth(a, b, c)));
  }
  // min_element gives the first of equal sums, so a tie goes to the lower filter number: an
  // all-zero row under zeros is stored unfiltered.
  const int best = int(std::min_element(sums.begin(), sums.end()) - sums.begin());
  out[0] = static_cast<unsigned char>(best);
  for (size_t i = 0; i < bytes; ++i)
    out[1 + i] = Filtered(best, row[i], i >= bpp ? row[i - bpp] : 0, above[i],
                          i >= bpp ? above[i - bpp] : 0);
}

// An in-memory file for libtiff.
struct MemoryFile {
  std::string bytes;
  toff_t at = 0;
};

tsize_t MemoryRead(thandle_t h, tdata_t to, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(h);
  // A position at or past the end leaves 0 bytes, which libtiff sees as a short read.
  const toff_t left = file->at < file->bytes.size() ? file->bytes.size() - file->at : 0;
  const toff_t count = std::min<toff_t>(left, toff_t(size));
  std::memcpy(to, file->bytes.data() + file->at, count);
  file->at += count;
  return tsize_t(count);
}

tsize_t MemoryWrite(thandle_t h, tdata_t from, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(h);
  // Writing past the end grows the file, and writing inside it overwrites in place, as libtiff
  // does when it goes back to fill in header offsets.
  if (file->at + size > file->bytes.size()) file->bytes.resize(file->at + size);
  std::memcpy(file->bytes.data() + file->at, from, size_t(size));
  file->at += size;
  return size;
}

toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(h);
  if (whence == SEEK_CUR) offset += file->at;
  if (whence == SEEK_END) offset += file->bytes.size();
  file->at = offset;
  return offset;
}

// Nothing to release, since the MemoryFile belongs to the caller, but libtiff refuses to open
// without a close callback.
int MemoryClose(thandle_t) {
  return 0;
}

toff_t MemorySize(thandle_t h) {
  return static_cast<MemoryFile*>(h)->bytes.size();
}

// libtiff's messages about this file go nowhere (its global handlers are the image engine's).
int Silent(TIFF*, void*, const char*, const char*, va_list) {
  // A nonzero result tells libtiff the message is dealt with, so it does not go on to the global
  // handlers.
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

std::unique_ptr<TIFF, TiffCloser> OpenMemory(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  // Without map callbacks libtiff reads through MemoryRead. The options can be freed right after,
  // as the handle keeps its own copy of the handlers. A failed open gives a null pointer, for
  // which the closer does not run.
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, MemoryRead, MemoryWrite, MemorySeek,
                                MemoryClose, MemorySize, nullptr, nullptr, options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

}  // namespace

// `bytes` is the row length rounded up to whole bytes: 10 pixels of 3 components at 8 bits make
// 30. `bpp` is the distance to the same sample a pixel before, 6 for 3 components at 16 bits.
// `bytes` must be declared before the two buffers sized from it; `filtered` has one byte more for
// the filter type.
struct PredictedRows::State {
  explicit State(const SampleShape& s)
      : shape(s),
        bytes((size_t(s.width) * size_t(s.components) * size_t(s.depth) + 7) / 8),
        bpp(std::max<size_t>(1, size_t(s.components) * size_t(s.depth) / 8)),
        above(bytes, 0),
        filtered(bytes + 1) {}
  SampleShape shape;
  size_t bytes, bpp;
  Deflater deflater;
  std::vector<unsigned char> above, filtered;
  uint32_t rows = 0;
};

PredictedRows::PredictedRows(const SampleShape& shape) : state_(std::make_unique<State>(shape)) {}

// Defined here because State is complete only in this file, and unique_ptr needs that to delete
// it.
PredictedRows::~PredictedRows() = default;

void PredictedRows::Add(const char* row) {
  State& s = *state_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(row);
  FilterRow(bytes, s.above.data(), s.bytes, s.bpp, s.filtered.data());
  s.deflater.Add(s.filtered.data(), s.filtered.size());
  // The raw row is kept, not the filtered one, since the filters predict from unfiltered
  // neighbours. It must be copied after FilterRow has used the old row.
  std::copy_n(bytes, s.bytes, s.above.begin());
  ++s.rows;
}

QPDFObjectHandle PredictedRows::Stream(QPDF& pdf) {
  State& s = *state_;
  // Too few rows and too many are both refused, so the stream agrees with the height of the shape.
  if (s.rows != s.shape.height) throw std::runtime_error("short pixel data");
  s.deflater.Add(nullptr, 0, true);
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  // Predictor 15 says that each row names its own filter in its first byte. Colors,
  // BitsPerComponent and Columns give a reader the row length and pixel distance, and must match
  // `bytes` and `bpp`.
  const std::string parms = "<< /Predictor 15 /Colors " + std::to_string(s.shape.components) +
                            " /BitsPerComponent " + std::to_string(s.shape.depth) + " /Columns " +
                            std::to_string(s.shape.width) + " >>";
  stream.replaceStreamData(s.deflater.Take(), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::parse(parms));
  return stream;
}

QPDFObjectHandle PredictedStream(QPDF& pdf, const std::string& samples, const SampleShape& shape) {
  PredictedRows rows(shape);
  const size_t bytes =
      (size_t(shape.width) * size_t(shape.components) * size_t(shape.depth) + 7) / 8;
  // Checked before any row is read from the buffer; samples beyond the last row are ignored.
  if (samples.size() < bytes * shape.height) throw std::runtime_error("short pixel data");
  for (uint32_t y = 0; y < shape.height; ++y)
    rows.Add(samples.data() + size_t(y) * bytes);
  return rows.Stream(pdf);
}

std::optional<QPDFObjectHandle> BilevelStream(QPDF& pdf, const std::string& samples, uint32_t width,
                                              uint32_t height) {
  const size_t pixels = size_t(width) * height;
  // Short or empty input gives nothing here, whereas PredictedStream throws on short samples.
  if (width == 0 || height == 0 || samples.size() < pixels) return std::nullopt;
  // Packed 1 bit a pixel, 1 for black (as a fax coder takes it: 0 bits are the white runs).
  const size_t rowBytes = (size_t(width) + 7) / 8;
  std::vector<unsigned char> packed(rowBytes * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(samples.data()) + size_t(y) * width;
    unsigned char* out = packed.data() + size_t(y) * rowBytes;
    for (uint32_t x = 0; x < width; ++x) {
      // For x = 10 the bit is 0x20 of byte 1. Bits that pad the last byte stay 0, which is white.
      if (row[x] == 0)
        out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80 >> (x & 7)));
      else if (row[x] != 255)
        return std::nullopt;
    }
  }
  MemoryFile file;
  {
    // The block ends before the file is read back because closing the handle is what writes the
    // TIFF directory with the strip's place and size.
    auto tif = OpenMemory(file, "w");
    if (!tif) return std::nullopt;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    // Zero is white, as in `packed`, so no bits need turning over.
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // One strip for the whole height, so that its raw bytes are the complete group 4 data.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
    if (TIFFWriteEncodedStrip(tif.get(), 0, packed.data(), tmsize_t(packed.size())) < 0)
      return std::nullopt;
  }
  file.at = 0;
  std::string coded;
  {
    auto tif = OpenMemory(file, "r");
    if (!tif || TIFFNumberOfStrips(tif.get()) != 1) return std::nullopt;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return std::nullopt;
    coded.resize(size_t(counts[0]));
    // The raw read gives the coded bytes without decoding them.
    if (TIFFReadRawStrip(tif.get(), 0, coded.data(), tmsize_t(coded.size())) !=
        tmsize_t(coded.size()))
      return std::nullopt;
  }
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  // K -1 means group 4. BlackIs1 is left at its default, false, so a reader gets 0 for black and 1
  // for white, as a 1-bit gray image expects.
  stream.replaceStreamData(coded, QPDFObjectHandle::newName("/CCITTFaxDecode"),
                           QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(width) +
                                                   " /Rows " + std::to_string(height) + " >>"));
  return stream;
}

}  // namespace plat::acrobat
