// The class registry's store is HKEY_CLASSES_ROOT of the registry.
#include "automation/class_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "win/registry.h"
#include "win/root.h"

namespace plat::class_store {

std::optional<std::string> Read(const std::string& path, const std::string& name) {
  return RegReadString(kHkeyClassesRoot, path, name);
}

bool Write(const std::string& path, const std::string& name, const std::string& value) {
  return RegWriteString(kHkeyClassesRoot, path, name, value) == 0;
}

// Looks from the outside in: the root folder, the registry folder, then each .hive file, and
// returns the first one this user may not read. An empty result means that no such obstacle was
// found, which includes a root that does not exist.
std::string WhyUnreadable() {
  namespace fs = std::filesystem;
  std::string whose;
  struct stat st {};
  if (::stat(Root().c_str(), &st) == 0 && st.st_uid != ::geteuid())
    whose = " (it is another user's)";
  // A missing root is not a permission problem, so ENOENT gives an empty reason.
  if (::access(Root().c_str(), R_OK | X_OK) != 0)
    return errno == ENOENT
               ? ""
               : "the platform root " + Root().string() + " cannot be read by this user" + whose;
  if (::access(RegistryFolder().c_str(), R_OK | X_OK) != 0 && errno != ENOENT)
    return "the registry of the platform root " + Root().string() + " cannot be read by this user" +
           whose;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be listed ends the loop instead of
  // throwing.
  for (fs::directory_iterator it(RegistryFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".hive" && ::access(it->path().c_str(), R_OK) != 0)
      return "the registry of the platform root " + Root().string() +
             " cannot be read by this user" + whose;
  return "";
}

bool Remove(const std::string& path) {
  int32_t rc = RegDeleteTree(kHkeyClassesRoot, path);
  // Code 2 is Windows' "file not found": removing a path that is already gone counts as success.
  return rc == 0 || rc == 2;
}

}  // namespace plat::class_store
