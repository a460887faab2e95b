/*
 * Writes small PDF and image files and reads facts back out of PDFs. PDFs come about in three
 * ways: as qpdf objects saved through Write, as object bodies that WrittenPdf numbers and joins
 * byte by byte, or as PostScript run through Ghostscript. UnicodeFont gives out character codes
 * while content is being built and describes those codes afterwards, so the calls to Show must
 * come before PageBodies. The functions that read open the file afresh with qpdf or poppler and
 * share no state with those that write. Errors from qpdf reach the caller as exceptions, while the
 * two functions that alter bytes in place answer false when they find nothing to change.
 */
#include "pdf_fixtures.h"

#include <Magick++.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "automation/text.h"
#include "print/postscript.h"

namespace plat::acrobat::testing {

namespace {

// Parentheses delimit a PDF literal string and a backslash escapes, so each gets a backslash
// before it: "a(b)" becomes "a\(b\)". Other bytes pass unchanged and are shown as the page font's
// WinAnsi codes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The page gets no /Parent here: adding it to a page tree is left to the caller. Baselines start
// at 760 and step down by 20, so the 39th line would stand at 0, the page's bottom edge.
QPDFObjectHandle TextPage(QPDF& pdf, const std::vector<std::string>& lines) {
  std::string content = "BT /F1 12 Tf\n";
  int y = 760;
  for (const std::string& line : lines) {
    // Tm sets the text matrix anew instead of moving on from the last line, so each position is
    // counted from the page's origin.
    content += "1 0 0 1 72 " + std::to_string(y) + " Tm (" + Escape(line) + ") Tj\n";
    y -= 20;
  }
  content += "ET\n";
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
      "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>"));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  return page;
}

// An empty password writes the file unencrypted. Otherwise the owner password is the user's with
// "-owner" added, and the encryption has to be set before write().
void Write(QPDF& pdf, const std::filesystem::path& file, const std::string& userPassword = {}) {
  QPDFWriter writer(pdf, file.c_str());
  if (!userPassword.empty())
    writer.setR6EncryptionParameters(userPassword.c_str(), (userPassword + "-owner").c_str(), true,
                                     true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
}

}  // namespace

// The first body names the second as its /SMask by number, so the caller must place the second as
// object `maskObject`. The lengths follow from 3 by 4 pixels: 36 bytes of RGB and 12 of gray. The
// mask's string is built with its length because it starts with a zero byte, where a plain C
// string would end.
std::vector<std::string> SoftEdgedPictureBodies(int maskObject, unsigned char level) {
  return {
      "<< /Type /XObject /Subtype /Image /Width 3 /Height 4 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /SMask " +
          std::to_string(maskObject) + " 0 R /Length 36 >>\nstream\n" +
          std::string(36, static_cast<char>(level)) + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 3 /Height 4 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 12 >>\nstream\n" +
          std::string("\x00\xff\x80\xff\xff\x00\xff\x00\xff\x00\xff\xff", 12) + "\nendstream"};
}

// Body i becomes object i + 1, so the first body must be the catalog, which the trailer names as 1
// 0 R. The table's offsets leave out `afterHeader`, while startxref counts it: with 10 bytes
// there, the first object stands at byte 19 and its entry says 9. With nothing there, both are
// plain file positions.
std::string WrittenPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra,
                       const std::string& afterHeader) {
  std::string pdf = "%PDF-1.4\n" + afterHeader;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The section starts at object 0, the head of the free list, so it holds one entry more than
  // there are bodies; /Size in the trailer is the same number.
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // An entry is exactly 20 bytes, the blank before the newline included, because readers find
    // entry n by multiplying.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset - afterHeader.size());
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
         ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A glyph's code is its place in glyphs_ plus one, and a new glyph is added at the end, so codes
// already given out stay valid across calls. On a fresh font, "a", "b", "a" gives <000100020001>.
// Code 0 is not given out, and four digits hold as long as there are at most 65535 glyphs.
std::string UnicodeFont::Show(const std::vector<std::string>& glyphs) {
  std::string hex = "<";
  for (const std::string& glyph : glyphs) {
    auto known = std::find(glyphs_.begin(), glyphs_.end(), glyph);
    if (known == glyphs_.end()) known = glyphs_.insert(glyphs_.end(), glyph);
    char code[8];
    std::snprintf(code, sizeof code, "%04X", unsigned(known - glyphs_.begin() + 1));
    hex += code;
  }
  return hex + ">";
}

std::string UnicodeFont::Show(const std::string& text) {
  std::vector<std::string> glyphs;
  char32_t c = 0;
  // `at` keeps the place where the current character began, so the bytes from `at` to `i` are one
  // whole character, however many bytes it takes.
  for (size_t i = 0, at = 0; i < text.size() && plat::NextUtf8(text, i, c); at = i)
    glyphs.push_back(text.substr(at, i - at));
  return Show(glyphs);
}

// The bodies refer to each other by fixed numbers, 1 for the catalog to 8 for the font descriptor,
// so their order must stay as it is and they must come first in WrittenPdf. Only glyphs shown so
// far are described: `content` has to be finished with Show before this call.
std::vector<std::string> UnicodeFont::PageBodies(const std::string& content, bool vertical) const {
  // The ToUnicode map: each code's text in UTF-16BE; the widths: none for marks.
  std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-UCS def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
      std::to_string(glyphs_.size()) + " beginbfchar\n";
  std::string widths;
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    char code[8];
    // The same numbering as in Show: the glyph at place i has code i + 1.
    std::snprintf(code, sizeof code, "%04X", unsigned(i + 1));
    std::string text;
    char32_t first = 0, c = 0;
    for (size_t k = 0; k < glyphs_[i].size() && plat::NextUtf8(glyphs_[i], k, c);) {
      // A glyph may stand for several characters. All of them go into the map, but the first alone
      // decides whether the glyph is a mark, so a letter followed by its accent keeps a letter's
      // width.
      if (text.empty()) first = c;
      text += plat::Utf16Hex(c);
    }
    map += "<" + std::string(code) + "> <" + text + ">\n";
    // The combining marks of the general, Hebrew and Arabic blocks. A glyph that starts with one
    // gets an entry of width 0 in /W, such as "2 [0]" for code 2, so it does not move the pen; the
    // others take the 600 of /DW.
    const bool mark = (first >= 0x300 && first < 0x370) || (first >= 0x591 && first < 0x5C8) ||
                      (first >= 0x64B && first < 0x660);
    if (mark) widths += std::to_string(i + 1) + " [0] ";
  }
  map += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      std::string("<< /Type /Font /Subtype /Type0 /BaseFont /Test-Unicode /Encoding ") +
          (vertical ? "/Identity-V" : "/Identity-H") +
          " /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test-Unicode /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 600 "
      "/W [" +
          widths + "] /DW2 [880 -1000] >>",
      "<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream",
      "<< /Type /FontDescriptor /FontName /Test-Unicode /Flags 4 /FontBBox [0 -200 1000 900] "
      "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"};
}

// The pages go in first because bookmarks point at them. The file is written last, so a failure
// while building leaves no file behind.
void WritePdf(const std::filesystem::path& file, const PdfSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  for (const auto& lines : spec.pages)
    pdf.addPage(TextPage(pdf, lines), false);
  if (!spec.bookmarks.empty()) {
    QPDFObjectHandle root =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    QPDFObjectHandle previous;
    const auto& pages = pdf.getAllPages();
    for (size_t i = 0; i < spec.bookmarks.size(); ++i) {
      QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(spec.bookmarks[i]));
      item.replaceKey("/Parent", root);
      QPDFObjectHandle dest = QPDFObjectHandle::newArray();
      // Bookmark i leads to page i. With more bookmarks than pages, at() throws.
      dest.appendItem(pages.at(i));
      dest.appendItem(QPDFObjectHandle::newName("/Fit"));
      item.replaceKey("/Dest", dest);
      // The items form a list linked both ways. For titles A, B and C, the root's /First is A,
      // each later item is tied to the one before, and /Last is set anew each time until it rests
      // on C.
      if (previous.isInitialized()) {
        previous.replaceKey("/Next", item);
        item.replaceKey("/Prev", previous);
      } else {
        root.replaceKey("/First", item);
      }
      root.replaceKey("/Last", item);
      previous = item;
    }
    // A positive count marks the outline as open; the list is flat, so the number of visible items
    // is the number of titles.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(int(spec.bookmarks.size())));
    pdf.getRoot().replaceKey("/Outlines", root);
  }
  if (!spec.title.empty()) {
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(spec.title));
    pdf.getTrailer().replaceKey("/Info", info);
  }
  Write(pdf, file, spec.userPassword);
}

// The kids are put straight into the root node of the page tree instead of through addPage, so
// /Parent and /Count, which addPage would look after, are set by hand here.
void WriteManyPages(const std::filesystem::path& file, int count) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle first = TextPage(pdf, {"many"});
  // One page object per page, all sharing the first page's content and resources.
  QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (int i = 0; i < count; ++i) {
    // The copy gives each page a dictionary and object number of its own. The content stream is
    // only referred to, so it stays a single object.
    QPDFObjectHandle page = pdf.makeIndirectObject(first.shallowCopy());
    page.replaceKey("/Parent", pages);
    kids.appendItem(page);
  }
  pages.replaceKey("/Kids", kids);
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
  Write(pdf, file);
}

// The rectangle fills the top left quarter in the default fill colour, so the picture is not
// symmetric. `dpi` loses its fraction: 72.9 is stored as 72.
void WriteImage(const std::filesystem::path& file, const std::string& format, int width, int height,
                double dpi) {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
  Magick::Image image(Magick::Geometry(size_t(width), size_t(height)), Magick::Color("orange"));
  image.draw(Magick::DrawableRectangle(0, 0, width / 2.0, height / 2.0));
  image.resolutionUnits(MagickCore::PixelsPerInchResolution);
  image.density(Magick::Geometry(size_t(dpi), size_t(dpi)));
  image.magick(format);
  // The format prefix decides what is written, whatever extension the file name has.
  image.write(format + ":" + file.string());
}

void WriteWithGhostscript(const std::filesystem::path& file, const std::string& postScript) {
  const std::filesystem::path source = file.string() + ".ps";
  // The stream is a temporary, closed at the end of this statement, so the source is complete on
  // disk before gs reads it.
  std::ofstream(source, std::ios::binary) << postScript;
  const std::string command =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite '-sOutputFile=" + file.string() + "' '" +
      source.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  // Removed before the status is looked at, so the source does not stay behind when gs fails.
  std::filesystem::remove(source);
  if (status != 0) throw std::runtime_error("gs could not make " + file.string());
}

// Two pages, each with a named destination and a link to the other's. /Count 1 puts the Details
// bookmark under Intro, so two of the three bookmarks are at the top level. The last one gives a
// page and view directly instead of a name.
void WriteLinkedManual(const std::filesystem::path& file) {
  WriteWithGhostscript(file, R"ps(%!PS
/Helvetica findfont 14 scalefont setfont
[ /Dest /intro /View [/XYZ 0 792 null] /DEST pdfmark
72 700 moveto (Introduction) show
[ /Rect [72 650 300 670] /Border [0 0 0] /Dest /details /Subtype /Link /ANN pdfmark
72 655 moveto (See the details) show
showpage
[ /Dest /details /View [/XYZ 0 792 null] /DEST pdfmark
72 700 moveto (Details) show
[ /Rect [72 650 300 670] /Border [0 0 0] /Dest /intro /Subtype /Link /ANN pdfmark
72 655 moveto (Back to the introduction) show
showpage
[ /Title (Intro) /Dest /intro /Count 1 /OUT pdfmark
[ /Title (Details) /Dest /details /OUT pdfmark
[ /Title (Page two) /Page 2 /View [/XYZ 0 0 null] /OUT pdfmark
)ps");
}

// Replaces the first occurrence only. Both texts must be equally long, so that whatever follows
// keeps its offset and a PDF's cross-reference still fits. On false the file is left as it was.
bool PatchFile(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::string bytes;
  {
    // The block around the reader closes it before the same file is opened again for writing.
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = bytes.find(from);
  if (at == std::string::npos || from.size() != to.size()) return false;
  bytes.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

// Handles little-endian files and looks at the first directory only. The new offset lies 100 bytes
// past the end: a file of 1000 bytes gets 1100. The file's length does not change, and false means
// nothing was written.
bool PlaceTiffStripPastTheEnd(const std::filesystem::path& file) {
  std::string tiff;
  {
    std::ifstream in(file, std::ios::binary);
    tiff.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A TIFF header is 8 bytes: the byte order, the number 42 (which is '*' and a zero byte) and the
  // offset of the first directory. The length 4 keeps the zero byte in the comparison.
  if (tiff.size() < 8 || tiff.compare(0, 4, std::string("II*\0", 4)) != 0) return false;
  auto u16 = [&](size_t i) {
    // The casts to uint8_t keep a byte above 127 from being widened as a negative number.
    return uint32_t(uint8_t(tiff[i])) | uint32_t(uint8_t(tiff[i + 1])) << 8;
  };
  auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
  const size_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return false;
  // A directory is a 2-byte count followed by 12-byte entries, so entry k ends at ifd + 14 + 12 *
  // k. The second condition ends the loop before an entry that would run past the file, whatever
  // the count says.
  for (size_t k = 0; k < u16(ifd) && ifd + 14 + 12 * k <= tiff.size(); ++k) {
    const size_t entry = ifd + 2 + 12 * k;
    // StripOffsets, one LONG held in the entry.
    if (u16(entry) != 273 || u16(entry + 2) != 4 || u32(entry + 4) != 1) continue;
    // With a count of one LONG, the entry's last four bytes are the offset itself. With more
    // strips they would point to a list, which is why those entries are passed over.
    const uint32_t past = uint32_t(tiff.size() + 100);
    for (int b = 0; b < 4; ++b)
      tiff[entry + 8 + b] = char(past >> (8 * b));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << tiff;
    return true;
  }
  return false;
}

namespace {

// Counts the items and what lies below them. Items at depth 64 still count but their kids are not
// followed, which bounds the recursion.
int CountOutlines(std::vector<QPDFOutlineObjectHelper> items, int depth) {
  int count = 0;
  for (QPDFOutlineObjectHelper& item : items)
    count += 1 + (depth < 64 ? CountOutlines(item.getKids(), depth + 1) : 0);
  return count;
}

// The name a destination is given by, from a /Dest entry or a GoTo action; "" for none.
std::string DestinationName(QPDFObjectHandle holder) {
  QPDFObjectHandle dest = holder.getKey("/Dest");
  QPDFObjectHandle action = holder.getKey("/A");
  if (dest.isNull() && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
    dest = action.getKey("/D");
  // A name comes as a string when it is looked up in the name tree and as a name object when it is
  // a key of the older /Dests dictionary. A destination given as an array has no name and ends in
  // "".
  if (dest.isString()) return dest.getStringValue();
  if (dest.isName()) return dest.getName().substr(1);
  return "";
}

}  // namespace

namespace {

// The first and last names under a node of a name tree (none for an empty node), counting
// the nodes below the root whose /Limits say otherwise.
std::optional<std::pair<std::string, std::string>> NamesUnder(QPDFObjectHandle node, bool root,
                                                              int depth, int& wrong) {
  std::optional<std::pair<std::string, std::string>> range;
  // The depth limit ends the walk in a tree whose kids lead back to a node above them.
  if (!node.isDictionary() || depth > 32) return range;
  auto widen = [&](const std::string& first, const std::string& last) {
    if (!range) range.emplace(first, last);
    range->first = std::min(range->first, first);
    range->second = std::max(range->second, last);
  };
  // /Names alternates names and values, hence the step of two; a last name without a value is left
  // out.
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray())
    for (int i = 0; i + 1 < names.getArrayNItems(); i += 2)
      if (names.getArrayItem(i).isString()) {
        const std::string name = names.getArrayItem(i).getUTF8Value();
        widen(name, name);
      }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray())
    for (QPDFObjectHandle kid : kids.aitems())
      if (auto under = NamesUnder(kid, false, depth + 1, wrong)) widen(under->first, under->second);
  // The limits are held against the names really found below, not against what the kids' own
  // /Limits claim. If a leaf holds b to d but says b to c, only the leaf counts as wrong, and a
  // parent that says b to d is right. Missing limits count as wrong; the root, which has none, and
  // nodes without names are not checked.
  QPDFObjectHandle limits = node.getKey("/Limits");
  if (!root && range &&
      !(limits.isArray() && limits.getArrayNItems() == 2 &&
        limits.getArrayItem(0).getUTF8Value() == range->first &&
        limits.getArrayItem(1).getUTF8Value() == range->second))
    ++wrong;
  return range;
}

}  // namespace

// The defined names are gathered first, from the name tree and the older /Dests dictionary,
// because the references are then checked against that set.
LinkFacts LinkFactsOf(const std::filesystem::path& file) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(file.c_str());
  LinkFacts facts;
  QPDFOutlineDocumentHelper outlines(pdf);
  facts.bookmarks = CountOutlines(outlines.getTopLevelOutlines(), 0);
  std::set<std::string> names;
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle tree = root.getKey("/Names").getKey("/Dests");
  if (tree.isDictionary()) {
    NamesUnder(tree, true, 0, facts.wrongLimits);
    // This helper has qpdf's repair turned off, so a lookup that fails because of wrong order or
    // limits is counted instead of being mended on the way.
    QPDFNameTreeObjectHelper reader(tree, pdf, false);
    const std::string* previous = nullptr;
    for (auto& [name, value] : QPDFNameTreeObjectHelper(tree, pdf)) {
      // Names must strictly increase, so a repeated one counts too: a, c, b, b gives 2. `previous`
      // points into the set, whose elements stay where they are when others are inserted.
      if (previous && !(*previous < name)) ++facts.namesOutOfOrder;
      previous = &*names.insert(name).first;
      QPDFObjectHandle found;
      // An indirect value unparses to its reference, so the lookup has to lead to the same object,
      // not just to an equal one.
      if (!reader.findObject(name, found) || found.unparse() != value.unparse())
        ++facts.namesNotFound;
    }
  }
  QPDFObjectHandle old = root.getKey("/Dests");
  if (old.isDictionary())
    for (const std::string& key : old.getKeys())
      names.insert(key.substr(1));
  // The set holds a name once even if both the tree and the dictionary define it.
  facts.namedDestinations = int(names.size());
  auto count = [&](QPDFObjectHandle holder) {
    std::string name = DestinationName(holder);
    if (name.empty()) return;
    ++facts.nameReferences;
    if (!names.count(name)) ++facts.danglingReferences;
  };
  // Nested bookmarks are walked with a list of pending items; the order they are taken in does not
  // matter, as they are only counted.
  std::vector<QPDFOutlineObjectHelper> pending = outlines.getTopLevelOutlines();
  while (!pending.empty()) {
    QPDFOutlineObjectHelper item = pending.back();
    pending.pop_back();
    count(item.getObjectHandle());
    for (auto& kid : item.getKids())
      pending.push_back(kid);
  }
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annot : annots.aitems())
      if (annot.isDictionary()) count(annot);
  }
  return facts;
}

// One page per size, in the order given, joined in a single file.
void WriteTiffPages(const std::filesystem::path& file,
                    const std::vector<std::pair<int, int>>& sizes) {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
  std::vector<Magick::Image> pages;
  for (const auto& [width, height] : sizes)
    pages.emplace_back(Magick::Geometry(size_t(width), size_t(height)), Magick::Color("teal"));
  Magick::writeImages(pages.begin(), pages.end(), "TIFF:" + file.string());
}

namespace {

// The CRC-32 that PNG uses, worked out bit by bit. The subtraction gives all ones when the low bit
// is set and zero otherwise, so the polynomial is applied only in the first case. "123456789"
// gives CBF43926, and no bytes give 0.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Highest byte first, as PNG stores numbers: 258 becomes 00 00 01 02.
std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length covers the data alone, the checksum the type and the data. `badCrc` flips one bit of
// the checksum, so it is certain to be wrong.
std::string PngChunk(const std::string& type, const std::string& data, bool badCrc = false) {
  return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data) ^ (badCrc ? 1u : 0u));
}

}  // namespace

// Each sample is 0x90. The extra chunk goes between the header and the pixels, and `badCrc` spoils
// that chunk alone.
void WritePlainPng(const std::filesystem::path& file, uint32_t width, uint32_t height, bool gray,
                   const std::string& extraChunkType, const std::string& extraChunkData,
                   bool badCrc) {
  // A row is one filter byte and its samples: 3 pixels take 10 bytes in RGB and 4 in gray.
  std::string row(1 + size_t(width) * (gray ? 1 : 3), '\x90');
  row[0] = 0;  // no filter
  Pl_Buffer packed("png");
  Pl_Flate flate("png", &packed, Pl_Flate::a_deflate);
  for (uint32_t y = 0; y < height; ++y)
    flate.write(reinterpret_cast<const unsigned char*>(row.data()), row.size());
  // The compressed bytes are complete, and may be taken from the buffer, only after finish().
  flate.finish();
  std::shared_ptr<Buffer> idat = packed.getBufferSharedPointer();
  // The braces make a string of these five bytes: bit depth 8, colour type 0 for gray or 2 for
  // RGB, then compression, filter and interlace.
  std::string header = Be32(width) + Be32(height) + std::string{8, char(gray ? 0 : 2), 0, 0, 0};
  std::ofstream out(file, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n" << PngChunk("IHDR", header);
  if (!extraChunkType.empty()) out << PngChunk(extraChunkType, extraChunkData, badCrc);
  out << PngChunk("IDAT",
                  std::string(reinterpret_cast<const char*>(idat->getBuffer()), idat->getSize()))
      << PngChunk("IEND", "");
}

void WritePlainBmp(const std::filesystem::path& file, uint32_t width, uint32_t height) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 bytes and takes 12, a width
  // of 5 needs 15 and takes 16.
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
      out += char(v >> (8 * i));
    return out;
  };
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40. 2835 pixels
  // per metre is about 72 per inch. The padding has the same value as the pixels, so one fill
  // serves for both.
  std::ofstream(file, std::ios::binary)
      << "BM" << le(54 + row * height, 4) << le(0, 4) << le(54, 4) << le(40, 4) << le(width, 4)
      << le(height, 4) << le(1, 2) << le(24, 2) << le(0, 4) << le(row * height, 4) << le(2835, 4)
      << le(2835, 4) << le(0, 4) << le(0, 4) << std::string(row * height, '\x40');
}

// Counts the pages qpdf finds by walking the tree instead of trusting /Count. No password is
// given, so a file that needs one throws.
int PageCountOf(const std::filesystem::path& file) {
  QPDF pdf;
  pdf.processFile(file.c_str());
  return int(pdf.getAllPages().size());
}

// `key` comes without its slash. A file without /Info, a missing key and a value that is not a
// string give "" alike.
std::string InfoOf(const std::filesystem::path& file, const std::string& key) {
  QPDF pdf;
  pdf.processFile(file.c_str());
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary() || !info.getKey("/" + key).isString()) return "";
  return info.getKey("/" + key).getUTF8Value();
}

// Top-level titles only: nested bookmarks are left out here, though LinkFactsOf counts them.
std::vector<std::string> BookmarksOf(const std::filesystem::path& file) {
  QPDF pdf;
  pdf.processFile(file.c_str());
  std::vector<std::string> titles;
  QPDFOutlineDocumentHelper outlines(pdf);
  for (auto& item : outlines.getTopLevelOutlines())
    titles.push_back(item.getTitle());
  return titles;
}

// One string per page, with a blank between the pieces of text in the order poppler lists them. A
// page without text still gives an empty string, so places in the result match page numbers.
std::vector<std::string> PageTextsOf(const std::filesystem::path& file) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.string()));
  if (!doc) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> texts;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string text;
    for (auto& box : page->text_list()) {
      auto utf8 = box.text().to_utf8();
      if (!text.empty()) text += ' ';
      text.append(utf8.begin(), utf8.end());
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace plat::acrobat::testing
