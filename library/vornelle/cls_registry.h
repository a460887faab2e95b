// clsRegistry: the library's private helper for the registry. One instance holds at most
// one open key.
#pragma once

#include <cstdint>
#include <string>

#include "automation/variant.h"
#include "win/registry.h"

namespace corvane {

class clsRegistry {
 public:
  clsRegistry() = default;
  ~clsRegistry();
  clsRegistry(const clsRegistry&) = delete;
  clsRegistry& operator=(const clsRegistry&) = delete;

  // Opens the existing sub-key SbDr of the root RtHKey with read and write access.
  bool OpenRegistry(int32_t RtHKey, std::string SbDr);
  bool CloseRegistry();
  // Reads a value of the open key ("" names the default value).
  plat::Variant GetValue(std::string VarName, bool& ReturnBinStr);
  // Writes a value of the open key with the type ldValueDataType (1, 2, 4 or 7).
  bool CreateValue(std::string sValueName, plat::Variant vWriteThis, int32_t& ldValueDataType,
                   const plat::Variant& Multi_SZ_AddtlStrings = plat::Variant::Missing());
  // Creates (or opens) a sub-key of the open key; the open key stays open.
  bool CreateDirectory(std::string sNewDirName);
  // Reopens the key one level up; always empty.
  plat::Variant OneBackOnKey();

  int32_t RegistryRootKey() const { return RegistryRootKey_; }
  std::string SubDirectory() const { return SubDirectory_; }

 private:
  static int16_t LastBackslashPos(const std::string& text);

  int32_t RegistryRootKey_ = 0;
  std::string SubDirectory_;
  plat::HKey hKey_ = 0;
  bool KeyOpen_ = false;
};

}  // namespace corvane
