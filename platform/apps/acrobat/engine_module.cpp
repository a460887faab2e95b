#include "engine_module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace plat::acrobat {

namespace {

namespace fs = std::filesystem;

// The folder of the file that holds this code: the server's own folder.
fs::path ServerFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ServerFolder), &info) && info.dli_fname)
    return fs::path(info.dli_fname).parent_path();
  return {};
}

}  // namespace

void* EngineEntry(const std::string& name, const char* symbol) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  void*& handle = loaded[name];
  const std::string file = "libacrobat-" + name + ".so";
  if (!handle) {
    // Beside the server; a program that has the server's code built in (its tests) finds
    // the modules where the build puts them.
    for (const fs::path& folder : {ServerFolder(), fs::path(ACROBAT_MODULE_FOLDER)}) {
      if (folder.empty()) continue;
      handle = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
    }
    if (!handle) {
      const char* error = dlerror();
      throw std::runtime_error("the engine " + file + " cannot be loaded" +
                               (error ? std::string(" (") + error + ")" : std::string()));
    }
  }
  void* entry = dlsym(handle, symbol);
  if (!entry) throw std::runtime_error("the engine " + file + " lacks " + symbol);
  return entry;
}

}  // namespace plat::acrobat
