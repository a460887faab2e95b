#include "shared_images.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace plat::distiller {

namespace {

// What makes two streams the same picture: their raw bytes and their dictionary, with
// /Length left out and every stream it names (the soft mask) by its own key; a SHA-256 digest
// of all that, so that only one picture's bytes are in memory at a time.
class ImageKeys {
 public:
  const std::string& Of(QPDFObjectHandle stream) {
    const QPDFObjGen id = stream.getObjGen();
    auto found = keys_.find(id);
    if (found != keys_.end()) return found->second;
    std::string dict;
    for (const std::string& name : stream.getDict().getKeys()) {
      if (name == "/Length") continue;
      QPDFObjectHandle value = stream.getDict().getKey(name);
      dict += name + "=";
      dict += value.isStream() ? "{" + Of(value) + "}" : value.unparseResolved();
      dict += ";";
    }
    std::shared_ptr<Buffer> data = stream.getRawStreamData();
    dict += "|" + std::to_string(data->getSize()) + "|";
    std::shared_ptr<QPDFCryptoImpl> sha = QPDFCryptoProvider::getImpl();
    sha->SHA2_init(256);
    sha->SHA2_update(reinterpret_cast<unsigned char const*>(dict.data()), dict.size());
    sha->SHA2_update(data->getBuffer(), data->getSize());
    sha->SHA2_finalize();
    return keys_.emplace(id, sha->SHA2_digest()).first->second;
  }

 private:
  std::map<QPDFObjGen, std::string> keys_;
};

// Every resource dictionary of the pages, and of the forms, patterns and soft-mask groups
// they draw, once each.
void EachResources(QPDF& pdf, const std::function<void(QPDFObjectHandle)>& visit) {
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> pending;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    pending.push_back(page.getAttribute("/Resources", false));
  auto follow = [&](QPDFObjectHandle owner) {
    if (!owner.isStream() && !owner.isDictionary()) return;
    if (owner.isIndirect() && !seen.insert(owner.getObjGen()).second) return;
    QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
    pending.push_back(dict.getKey("/Resources"));
  };
  while (!pending.empty()) {
    QPDFObjectHandle resources = pending.back();
    pending.pop_back();
    if (!resources.isDictionary()) continue;
    if (resources.isIndirect() && !seen.insert(resources.getObjGen()).second) continue;
    visit(resources);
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
      if (mask.isDictionary()) mask = mask.getKey("/SMask");
      if (mask.isDictionary()) follow(mask.getKey("/G"));
    }
  }
}

// Whether the file's bytes hold `needle` (read in pieces, without keeping the file in
// memory). Ghostscript writes its dictionaries as plain text, so a file without "/SMask" has
// no picture with a soft mask and need not be parsed.
bool FileHas(const std::string& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  std::string window;
  char piece[1 << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    window.append(piece, static_cast<size_t>(in.gcount()));
    if (window.find(needle) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
  }
  return false;
}

}  // namespace

int ShareRepeatedImages(const std::string& hostPdf, const std::string& password) {
  if (!FileHas(hostPdf, "/SMask")) return 0;
  int shared = 0;
  std::unique_ptr<Buffer> written;
  {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(hostPdf.c_str(), password.empty() ? nullptr : password.c_str());
    ImageKeys keys;
    std::map<std::string, QPDFObjectHandle> first;
    EachResources(pdf, [&](QPDFObjectHandle resources) {
      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      if (!xobjects.isDictionary()) return;
      for (const std::string& name : xobjects.getKeys()) {
        QPDFObjectHandle image = xobjects.getKey(name);
        if (!image.isStream() || !image.isIndirect()) continue;
        QPDFObjectHandle dict = image.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/SMask").isStream())
          continue;
        auto [it, added] = first.emplace(keys.Of(image), image);
        if (added || it->second.getObjGen() == image.getObjGen()) continue;
        xobjects.replaceKey(name, it->second);
        ++shared;
      }
    });
    if (shared == 0) return 0;
    // Written whole: the copies no longer used are left out; streams as they are.
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    written.reset(writer.getBuffer());
  }
  std::ofstream out(hostPdf, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(written->getBuffer()),
            static_cast<std::streamsize>(written->getSize()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + hostPdf);
  return shared;
}

}  // namespace plat::distiller
