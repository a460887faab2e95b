#include "shared_images.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf_content.h"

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

// Writes a content stream again with some XObject names changed (only where "Do" draws them).
class RenameDrawn : public QPDFObjectHandle::TokenFilter {
 public:
  explicit RenameDrawn(const std::map<std::string, std::string>& names) : names_(names) {}

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    if (!name_.empty()) {
      if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) {
        between_.push_back(token);
        return;
      }
      auto renamed = names_.find(name_);
      const bool drawn = type == QPDFTokenizer::tt_word && token.getValue() == "Do";
      if (drawn && renamed != names_.end())
        writeToken(QPDFTokenizer::Token(QPDFTokenizer::tt_name, renamed->second));
      else
        write(raw_);
      for (const auto& t : between_)
        writeToken(t);
      name_.clear();
      between_.clear();
    }
    if (type == QPDFTokenizer::tt_name && names_.count(token.getValue()) != 0) {
      name_ = token.getValue();
      raw_ = token.getRawValue();
      return;
    }
    writeToken(token);
  }

  void handleEOF() override {
    if (!name_.empty()) write(raw_);
    for (const auto& t : between_)
      writeToken(t);
  }

 private:
  const std::map<std::string, std::string>& names_;
  std::string name_, raw_;
  std::vector<QPDFTokenizer::Token> between_;
};

// Where several names of a resource dictionary's XObjects now name one picture, the content
// streams that use it draw it by one name and the others are left out of the dictionary (a
// deck's page drew one picture under thousands of names). The name kept is the first in
// order, so that every owner of a shared dictionary renames alike.
void OneNamePerPicture(QPDF& pdf) {
  std::map<QPDFObjGen, std::map<std::string, std::string>> renamesOf;  // by resources
  std::vector<std::pair<QPDFObjectHandle, std::map<std::string, std::string>>> dropped;
  auto renamesFor = [&](QPDFObjectHandle resources) -> std::map<std::string, std::string> {
    std::map<std::string, std::string> renames;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return renames;
    std::map<QPDFObjGen, std::string> first;
    for (const std::string& name : xobjects.getKeys()) {  // in order
      QPDFObjectHandle x = xobjects.getKey(name);
      if (!x.isIndirect()) continue;
      auto [it, added] = first.emplace(x.getObjGen(), name);
      if (!added) renames[name] = it->second;
    }
    return renames;
  };
  EachContent(pdf, [&](QPDFObjectHandle owner, QPDFObjectHandle resources) {
    std::map<std::string, std::string> renames;
    if (resources.isIndirect()) {
      auto [it, added] = renamesOf.emplace(resources.getObjGen(), renames);
      if (added) {
        it->second = renamesFor(resources);
        if (!it->second.empty()) dropped.push_back({resources, it->second});
      }
      renames = it->second;
    } else {
      renames = renamesFor(resources);
      if (!renames.empty()) dropped.push_back({resources, renames});
    }
    if (renames.empty()) return;
    RenameDrawn filter(renames);
    ReplaceContent(pdf, owner, FilteredContent(owner, filter));
  });
  for (auto& [resources, renames] : dropped) {
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    for (const auto& [name, kept] : renames)
      xobjects.removeKey(name);
  }
}

}  // namespace

int ShareRepeatedImages(const std::string& hostPdf, const std::string& password) {
  if (!FileHas(hostPdf, "/SMask")) return 0;
  int shared = 0;
  QPDF pdf;
  OpenPdf(pdf, hostPdf, password);
  ImageKeys keys;
  std::map<std::string, QPDFObjectHandle> first;
  std::set<QPDFObjGen> visited;
  EachContent(pdf, [&](QPDFObjectHandle, QPDFObjectHandle resources) {
    if (resources.isIndirect() && !visited.insert(resources.getObjGen()).second) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle image = xobjects.getKey(name);
      if (!image.isStream() || !image.isIndirect()) continue;
      QPDFObjectHandle dict = image.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
      auto [it, added] = first.emplace(keys.Of(image), image);
      if (added || it->second.getObjGen() == image.getObjGen()) continue;
      xobjects.replaceKey(name, it->second);
      ++shared;
    }
  });
  if (shared == 0) return 0;
  OneNamePerPicture(pdf);
  // Written whole: the copies no longer used are left out.
  WriteOver(pdf, hostPdf);
  return shared;
}

}  // namespace plat::distiller
