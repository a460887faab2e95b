/*
 * Makes documents for tests and reads back the PDFs that come out of them. Documents come from
 * Python scripts, from XML put together here, or from a save in a leased office. Results are read
 * by running command-line tools through Output and picking values out of their listings, with
 * Quote protecting the paths in the commands. The makers throw when a step fails, while the
 * readers drop the tool's error text and give an empty result, or -1 for the page count, when it
 * lists nothing usable.
 */
#include "office_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include "automation/class_registry.h"
#include "automation/object.h"
#include "office/documents.h"
#include "office/uno_text.h"
#include "win/root.h"

namespace office_fixtures {

namespace fs = std::filesystem;

namespace {
// Makes one shell word of any text. Nothing is special between single quotes but the quote itself,
// so each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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

// The exit status is dropped, so a command that cannot start, one that fails silently and one with
// nothing to say all give "".
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  // Appends by the count read, so the output may hold zero bytes and be longer than the buffer.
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
  // Any status but 0 throws, so a test does not go on with a document that was not written.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_docx.py failed");
}

void MakeTransparentDeck(const std::string& path, int slides, bool softPicture) {
  const std::string cmd = "/usr/bin/python3 " + Quote(MAKE_DECK_SCRIPT) + " " + Quote(path) + " " +
                          std::to_string(slides) + (softPicture ? " --soft-picture" : "");
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_transparent_deck.py failed");
}

// Each paragraph gets a font face and a style of its own, tied together by its index: paragraph 0
// uses style P0, which names face F0, which holds its font family. Two entries with the same font
// therefore still get separate faces.
void MakeTextDocument(const std::string& path, const std::vector<Paragraph>& paragraphs) {
  // Works character by character, so the "&" of an entity it has just written is not escaped
  // again: a<b becomes a&lt;b.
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
  // fclose comes first in the condition so the file is closed even after a short write. Its result
  // counts too, since buffered data may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// Loads the source in a leased office and stores it under the filter's name. Both paths are made
// absolute first, so they do not depend on the office's working directory.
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
    // The property is added only for a password that was given; without it the copy is saved
    // unencrypted.
    if (!password.empty()) properties["Password"] = css::uno::Any(FromUtf8(password));
    storable->storeToURL(FileUrl(fs::absolute(target).string()), Properties(properties));
  });
  // Closed while the lease is still held, as the call works through it.
  CloseDocument(*lease, loaded.document);
}

void SavePasswordOdt(const std::string& source, const std::string& target,
                     const std::string& password) {
  SaveAs(source, target, "writer8", password);
}

std::string PdfText(const std::string& pdf, bool layout) {
  // The lone dash sends the text to standard output, where Output collects it.
  return Output(std::string("pdftotext ") + (layout ? "-layout " : "") + Quote(pdf) +
                " - 2>/dev/null");
}

// One pattern matches both page tags and words, in the order of the listing. Each page tag raises
// the counter, so the words up to the next tag get that page's number, starting with 1.
std::vector<WordBox> WordBoxes(const std::string& pdf) {
  const std::string html = Output("pdftotext -bbox " + Quote(pdf) + " - 2>/dev/null");
  std::vector<WordBox> words;
  static const std::regex item(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int page = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // The coordinate groups belong to the word alternative only; when the first is unmatched, the
    // match is a page tag.
    if (!m[1].matched) {
      ++page;
      continue;
    }
    words.push_back(
        {m[5].str(), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
  }
  return words;
}

std::vector<ListedFont> Fonts(const std::string& pdf) {
  std::vector<ListedFont> fonts;
  std::istringstream rows(Output("pdffonts " + Quote(pdf) + " 2>/dev/null"));
  std::string row;
  // Steps over the two heading lines, the column names and the dashes beneath them.
  for (int skip = 0; skip < 2 && std::getline(rows, row); ++skip) {
  }
  while (std::getline(rows, row)) {
    // name (36), type (17), encoding (16), emb, sub, uni, object
    if (row.size() < 80) continue;
    auto field = [&](size_t at, size_t length) {
      std::string f = row.substr(at, length);
      while (!f.empty() && f.back() == ' ')
        f.pop_back();
      return f;
    };
    fonts.push_back({field(0, 36), field(37, 17), field(80, 3)});
  }
  return fonts;
}

int PdfPages(const std::string& pdf) {
  const std::string info = Output("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  // Skips the 6 characters of "Pages:"; atoi then passes the blanks and stops at the end of the
  // number.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfPageSize(const std::string& pdf) {
  const std::string info = Output("pdfinfo " + Quote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return "";
  // "Page size:" is 10 characters long, and the padding after it varies, so the value starts at
  // the next character that is not a blank and runs to the end of the line.
  size_t start = info.find_first_not_of(' ', at + 10);
  return info.substr(start, info.find('\n', start) - start);
}

// Input comes from /dev/null so Ghostscript cannot wait for someone to type; its messages are
// dropped, and the exit status alone decides the result.
bool Distil(const std::string& ps, const std::string& pdf) {
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) + " " +
      Quote(ps) + " </dev/null >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool DistilWithTheDistiller(const std::string& ps, const std::string& pdf) {
  plat::EnsureRootLayout();
  std::string message;
  // The class has to be registered before CreateObject can find it by its identifier. A failed
  // registration throws, so it is not mistaken for a file that did not distil.
  if (plat::RegisterServerLibrary(DISTILLER_LIBRARY, false, &message) != plat::kSOk)
    throw std::runtime_error("the Distiller cannot be registered: " + message);
  plat::ObjectRef distiller = plat::CreateObject("{1CD675B2-ECD1-11D1-B976-00600802DB86}");
  // FileToPDF answers with a number, and only 1 counts as success.
  return plat::Call(distiller, "FileToPDF", {ps, pdf, ""}).ToInteger() == 1;
}

// Each link annotation of a PDF (qpdf --json): the page it is on and where it leads, "page N"
// for a place in the document, else its address.
std::vector<std::string> LinkTargets(const std::string& pdf) {
  const std::string json = Output("qpdf --json=2 --json-key=pages --json-key=qpdf " + Quote(pdf));
  // Page objects in order, then each page's annotations.
  std::vector<std::string> pages;
  // Matches the entries of the page list, whose order is the page order, so a reference's index
  // plus 1 is its page number.
  const std::regex page(R"re("object": "(\d+ \d+ R)",\s*"outlines")re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), page); it != std::sregex_iterator();
       ++it)
    pages.push_back((*it)[1].str());
  auto pageOf = [&](const std::string& ref) {
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == ref) return "page " + std::to_string(i + 1);
    // A reference that is not in the page list is shown as such and does not stop the listing.
    return std::string("page ?");
  };
  // One object's text in qpdf's listing: from its key to the next object's.
  auto object = [&](const std::string& num) {
    const size_t at = json.find("\"obj:" + num + " 0 R\"");
    if (at == std::string::npos) return std::string();
    // For the last object the second find gives npos, and the huge length makes substr take the
    // rest of the text.
    return json.substr(at, json.find("\"obj:", at + 1) - at);
  };
  // A named destination's page, through the name tree's entry of that name (a destination
  // array, or an object holding one or a dictionary with one under /D); "" for none.
  auto named = [&](std::string name) {
    // The name goes into a pattern below. The names passed in consist of word characters, dots and
    // hyphens, so these two are all that needs escaping: a.b becomes a\.b and no longer matches
    // "axb".
    name = std::regex_replace(name, std::regex(R"([.\-])"), R"(\$&)");
    std::smatch m;
    if (std::regex_search(json, m, std::regex("\"u:" + name + "\",\\s*\\[\\s*\"(\\d+ \\d+ R)\"")))
      return pageOf(m[1].str());
    // The entry may point to another object; only the object's number is captured, since that is
    // what object() takes.
    if (!std::regex_search(json, m, std::regex("\"u:" + name + "\",\\s*\"(\\d+) 0 R\"")))
      return std::string();
    const std::string dest = object(m[1].str());
    if (std::regex_search(dest, m, std::regex(R"re(("/D": |"value": )\[\s*"(\d+ \d+ R)")re")))
      return pageOf(m[2].str());
    return std::string();
  };
  std::vector<std::string> links;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::smatch m;
    const std::string body = object(pages[i].substr(0, pages[i].find(' ')));
    // A page whose object lists no /Annots array adds no links.
    if (!std::regex_search(body, m, std::regex(R"re("/Annots": \[([^\]]*)\])re"))) continue;
    const std::string list = m[1].str();
    const std::regex ref(R"re("(\d+) 0 R")re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ref);
         it != std::sregex_iterator(); ++it) {
      const std::string annot = object((*it)[1].str());
      if (annot.find("\"/Subtype\": \"/Link\"") == std::string::npos) continue;
      std::smatch d;
      std::string to;
      // The tests run from the most direct form to the least: a destination array, a destination
      // name, then an address. The array patterns need the opening bracket, so a name falls
      // through to the next test. When none matches, `to` stays empty and the entry ends after the
      // arrow.
      if (std::regex_search(annot, d, std::regex(R"re("/Dest": \[\s*"(\d+ \d+ R)")re")) ||
          std::regex_search(annot, d, std::regex(R"re("/D": \[\s*"(\d+ \d+ R)")re")))
        to = pageOf(d[1].str());
      else if (std::regex_search(annot, d, std::regex(R"re("/Dest": "u:([\w.-]+)")re")) ||
               std::regex_search(annot, d, std::regex(R"re("/D": "u:([\w.-]+)")re")))
        to = named(d[1].str());
      else if (std::regex_search(annot, d, std::regex(R"re("/URI": "u:([^"]*)")re")))
        to = d[1].str();
      links.push_back("page " + std::to_string(i + 1) + " -> " + to);
    }
  }
  return links;
}

}  // namespace office_fixtures
