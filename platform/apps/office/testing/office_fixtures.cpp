#include "office_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include "office/documents.h"
#include "office/uno_text.h"

namespace office_fixtures {

namespace fs = std::filesystem;

namespace {
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}
}  // namespace

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

void MakeDocx(const std::string& path, const DocxOptions& o) {
  std::string cmd = "/usr/bin/python3 " + Quote(MAKE_DOCX_SCRIPT) + " " + Quote(path) +
                    " --pages " + std::to_string(o.pages);
  if (o.landscape) cmd += " --landscape";
  if (o.firstPageFooter) cmd += " --first-page-footer";
  if (o.bombParagraphs > 0) cmd += " --bomb " + std::to_string(o.bombParagraphs);
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_docx.py failed");
}

void MakeTransparentDeck(const std::string& path, int slides, bool softPicture) {
  const std::string cmd = "/usr/bin/python3 " + Quote(MAKE_DECK_SCRIPT) + " " + Quote(path) + " " +
                          std::to_string(slides) + (softPicture ? " --soft-picture" : "");
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_transparent_deck.py failed");
}

void MakeTextDocument(const std::string& path, const std::vector<Paragraph>& paragraphs) {
  const auto xml = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '&')
        out += "&amp;";
      else if (c == '\'')
        out += "&apos;";
      else
        out += c;
    }
    return out;
  };
  std::string faces, styles, body;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const std::string n = std::to_string(i);
    faces += "<style:font-face style:name=\"F" + n + "\" svg:font-family=\"'" +
             xml(paragraphs[i].font) + "'\"/>\n";
    styles += "<style:style style:name=\"P" + n +
              "\" style:family=\"paragraph\"><style:text-properties style:font-name=\"F" + n +
              "\" fo:font-size=\"14pt\"/></style:style>\n";
    body += "<text:p text:style-name=\"P" + n + "\">" + xml(paragraphs[i].text) + "</text:p>\n";
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
      "<office:font-face-decls>" +
      faces + "</office:font-face-decls>\n<office:automatic-styles>" + styles +
      "</office:automatic-styles>\n<office:body><office:text>\n" + body +
      "</office:text></office:body></office:document>\n";
  const bool written = std::fwrite(document.data(), 1, document.size(), f) == document.size();
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

void SaveAs(const std::string& source, const std::string& target, const std::string& filter,
            const std::string& password) {
  using namespace plat::office;
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, fs::absolute(source).string(), {});
  if (!loaded.document.is()) throw std::runtime_error("the fixture does not load");
  lease->Run("saving a fixture", [&] {
    css::uno::Reference<css::frame::XStorable> storable(loaded.document, css::uno::UNO_QUERY_THROW);
    std::map<std::string, css::uno::Any> properties = {
        {"FilterName", css::uno::Any(FromUtf8(filter))}};
    if (!password.empty()) properties["Password"] = css::uno::Any(FromUtf8(password));
    storable->storeToURL(FileUrl(fs::absolute(target).string()), Properties(properties));
  });
  CloseDocument(*lease, loaded.document);
}

void SavePasswordOdt(const std::string& source, const std::string& target,
                     const std::string& password) {
  SaveAs(source, target, "writer8", password);
}

std::string PdfText(const std::string& pdf, bool layout) {
  return Output(std::string("pdftotext ") + (layout ? "-layout " : "") + Quote(pdf) +
                " - 2>/dev/null");
}

int PdfPages(const std::string& pdf) {
  const std::string info = Output("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfPageSize(const std::string& pdf) {
  const std::string info = Output("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return "";
  size_t start = info.find_first_not_of(' ', at + 10);
  return info.substr(start, info.find('\n', start) - start);
}

bool Distil(const std::string& ps, const std::string& pdf) {
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) + " " +
      Quote(ps) + " </dev/null >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace office_fixtures
