/*
 * Opens a PDF, walks its content streams, passes each through a token filter, and saves the result
 * over the same file. A caller opens the document with OpenPdf, gathers or rewrites content inside
 * or after EachContent, and calls WriteOver last. Changes made by ReplaceContent live only in the
 * QPDF object until then. FileHas works on raw bytes and needs no open document, so it can come
 * first as a cheap test.
 */
#include "pdf_content.h"

#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace plat::distiller {

void OpenPdf(QPDF& pdf, const std::string& hostPdf, const std::string& password) {
  pdf.setSuppressWarnings(true);
  pdf.processFile(hostPdf.c_str(), password.empty() ? nullptr : password.c_str());
}

void EachContent(QPDF& pdf, const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& visit) {
  std::set<QPDFObjGen> seen, seenResources;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending;
  // Resources may be inherited from the page tree; false keeps a shared dictionary shared, so its
  // object id still identifies it.
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    pending.push_back({page.getObjectHandle(), page.getAttribute("/Resources", false)});
  auto follow = [&](QPDFObjectHandle owner) {
    if (!owner.isStream() && !owner.isDictionary()) return;
    // Marked before it is queued, so forms that refer to each other cannot loop.
    if (owner.isIndirect() && !seen.insert(owner.getObjGen()).second) return;
    QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
    pending.push_back({owner, dict.getKey("/Resources")});
  };
  while (!pending.empty()) {
    auto [owner, resources] = pending.back();
    pending.pop_back();
    if (!resources.isDictionary()) continue;
    visit(owner, resources);
    // Checked after the visit: two owners sharing one dictionary are both visited, but its entries
    // are followed once.
    if (resources.isIndirect() && !seenResources.insert(resources.getObjGen()).second) continue;
    for (const char* kind : {"/XObject", "/Pattern"}) {
      QPDFObjectHandle entries = resources.getKey(kind);
      if (!entries.isDictionary()) continue;
      for (const std::string& name : entries.getKeys())
        follow(entries.getKey(name));
    }
    QPDFObjectHandle states = resources.getKey("/ExtGState");
    if (!states.isDictionary()) continue;
    for (const std::string& name : states.getKeys()) {
      QPDFObjectHandle mask = states.getKey(name);
      // /SMask may also be the name /None, which the next test drops.
      if (mask.isDictionary()) mask = mask.getKey("/SMask");
      if (mask.isDictionary()) follow(mask.getKey("/G"));
    }
  }
}

std::string FilteredContent(QPDFObjectHandle owner, QPDFObjectHandle::TokenFilter& filter) {
  std::string plain;
  Pl_String out("filtered", nullptr, plain);
  if (owner.isStream())
    owner.filterAsContents(&filter, &out);
  else
    QPDFPageObjectHelper(owner).filterContents(&filter, &out);
  return plain;
}

void ReplaceContent(QPDF& pdf, QPDFObjectHandle owner, const std::string& content) {
  std::string packed;
  Pl_String packedOut("packed", nullptr, packed);
  Pl_Flate flate("flate", &packedOut, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<unsigned char const*>(content.data()), content.size());
  // Flushes what the compressor still holds; packed is incomplete before this.
  flate.finish();
  const QPDFObjectHandle filterName = QPDFObjectHandle::newName("/FlateDecode");
  if (owner.isStream()) {
    owner.replaceStreamData(packed, filterName, QPDFObjectHandle::newNull());
  } else {
    // A new stream replaces the whole /Contents entry, single or array, leaving the old streams
    // intact for other pages that use them.
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, packed);
    contents.getDict().replaceKey("/Filter", filterName);
    owner.replaceKey("/Contents", contents);
  }
}

bool FileHas(const std::string& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  std::string window;
  char piece[1 << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    window.append(piece, static_cast<size_t>(in.gcount()));
    if (window.find(needle) != std::string::npos) return true;
    // Keeps the last needle.size() - 1 bytes, so a match split across pieces is found: for 11-byte
    // "/ActualText", 10 bytes stay.
    window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
  }
  return false;
}

void WriteOver(QPDF& pdf, const std::string& hostPdf) {
  // Built in memory first, because QPDF still reads objects from hostPdf while writing; truncating
  // it earlier would destroy its source.
  std::unique_ptr<Buffer> written;
  {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    written.reset(writer.getBuffer());
  }
  std::ofstream out(hostPdf, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(written->getBuffer()),
            static_cast<std::streamsize>(written->getSize()));
  // Closed before the test so that a failed flush is noticed too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + hostPdf);
}

}  // namespace plat::distiller
