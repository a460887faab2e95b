// The class registry's store is HKEY_CLASSES_ROOT of the registry.
#include "automation/class_store.h"

#include "win/registry.h"

namespace plat::class_store {

std::optional<std::string> Read(const std::string& path, const std::string& name) {
  return RegReadString(kHkeyClassesRoot, path, name);
}

bool Write(const std::string& path, const std::string& name, const std::string& value) {
  return RegWriteString(kHkeyClassesRoot, path, name, value) == 0;
}

bool Remove(const std::string& path) {
  int32_t rc = RegDeleteTree(kHkeyClassesRoot, path);
  return rc == 0 || rc == 2;
}

}  // namespace plat::class_store
