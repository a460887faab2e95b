/*
 * Reads and writes registry values through one open key that its instance owns. Opening a key sets
 * the handle, which reading, writing and creating sub-keys all work on; without an open key they
 * do nothing and return an empty Variant or false. The root and sub-key path of the last open are
 * remembered, so that the key can later be reopened one level up. Most read failures come back as
 * text in the result, not as raised errors.
 */
#include "cls_registry.h"

#include <cstdio>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "corvane/identity.h"
#include "win/ui.h"

namespace corvane {
namespace {

// Query value, set value, create sub-key, enumerate sub-keys and read control.
constexpr uint32_t kOpenAccess = 0x2000F;

std::string NotDefined(const char* type) {
  return std::string("Not defined value_type=") + type;
}

}  // namespace

// The handle has one owner, since copying is deleted, so it is closed once here if still open.
clsRegistry::~clsRegistry() {
  if (KeyOpen_) plat::RegCloseKey(hKey_);
}

// Counts from 1, with 0 when there is no backslash: "Software\Acme" gives 9.
int16_t clsRegistry::LastBackslashPos(const std::string& text) {
  return static_cast<int16_t>(plat::InStrRev(text, "\\"));
}

bool clsRegistry::OpenRegistry(int32_t RtHKey, std::string SbDr) {
  if (RtHKey == 0) {
    // Nothing counts as open afterwards; the handle is not left behind either.
    if (KeyOpen_) plat::RegCloseKey(hKey_);
    KeyOpen_ = false;
    return false;
  }
  // Remembered before the open is tried, so after a failed open they name a key that is not open,
  // and OneBackOnKey starts from that path.
  RegistryRootKey_ = RtHKey;
  SubDirectory_ = SbDr;
  if (KeyOpen_) {
    plat::RegCloseKey(hKey_);
    KeyOpen_ = false;
  }
  plat::HKey opened = 0;
  if (plat::RegOpenKeyEx(static_cast<plat::HKey>(RtHKey), SbDr, 0, kOpenAccess, &opened) != 0)
    return false;
  hKey_ = opened;
  KeyOpen_ = true;
  return true;
}

bool clsRegistry::CloseRegistry() {
  if (!KeyOpen_) return false;
  // On a failed close KeyOpen_ stays true, so a later close or the destructor tries again.
  if (plat::RegCloseKey(hKey_) != 0) return false;
  KeyOpen_ = false;
  return true;
}

plat::Variant clsRegistry::GetValue(std::string VarName, bool& ReturnBinStr) {
  if (!KeyOpen_) return plat::Variant();
  uint32_t type = 0, size = 0;
  // With no buffer this call only reports the type and the byte count, which sizes the buffer for
  // the second call.
  int32_t rc = plat::RegQueryValueEx(hKey_, VarName, &type, nullptr, &size);
  if (rc == plat::kErrorFileNotFound) return plat::Variant();
  if (rc == plat::kErrorAccessDenied) return plat::Variant("Access Denied");
  if (rc != 0) return plat::Variant("RegQueryValueEx Returned : (" + std::to_string(rc) + ")");

  std::string buffer(size, ' ');
  rc = plat::RegQueryValueEx(hKey_, VarName, &type, reinterpret_cast<uint8_t*>(buffer.data()),
                             &size);
  if (rc != 0) return plat::Variant("");
  // The second call sets size to the bytes it delivered, so padding blanks beyond them are cut.
  buffer.resize(size);

  switch (type) {
    case 0:
      return plat::Variant(NotDefined("REG_NONE"));
    case 1:
    case 2:
      // The text without its terminating NUL; a value without any byte cannot be read.
      if (buffer.empty()) return plat::Variant("");
      // Only one NUL is dropped, and text stored without one is kept whole.
      if (buffer.back() == '\0') buffer.pop_back();
      return plat::Variant(buffer);
    case 3:
    case 4: {
      // Types 3 and 4 share this path, so a number also comes back as bytes: a stored 258 reads
      // "02 01 00 00 ", with a trailing blank.
      if (ReturnBinStr) return plat::Variant(buffer);
      // The dump's counter is a 16-bit integer.
      if (buffer.size() > 32767) return plat::Variant("");
      std::string dump;
      for (unsigned char c : buffer) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", c);
        dump += hex;
      }
      return plat::Variant(dump);
    }
    case 5:
      return plat::Variant(buffer);
    case 6:
      return plat::Variant(NotDefined("REG_LINK"));
    case 7: {
      // NUL-terminated strings; the list's final NUL gives one more, empty element.
      if (buffer.empty() || buffer.back() != '\0') return plat::Variant("");
      std::vector<plat::Variant> items;
      size_t start = 0;
      while (start < buffer.size()) {
        // The last byte is known to be NUL, so find always succeeds. "a\0b\0\0" moves start
        // through 0, 2, 4 and 5 and gives "a", "b" and "".
        size_t end = buffer.find('\0', start);
        items.emplace_back(buffer.substr(start, end - start));
        start = end + 1;
      }
      return plat::MakeArray(std::move(items));
    }
    case 8:
      return plat::Variant(NotDefined("REG_RESOURCE_LIST"));
    case 9:
      return plat::Variant(NotDefined("REG_FULL_RESOURCE_DESCRIPTOR"));
    case 10:
      return plat::Variant(NotDefined("REG_RESOURCE_REQUIREMENTS_LIST"));
    default:
      return plat::Variant("value_type=" + std::to_string(type));
  }
}

bool clsRegistry::CreateValue(std::string sValueName, plat::Variant vWriteThis,
                              int32_t& ldValueDataType,
                              const plat::Variant& Multi_SZ_AddtlStrings) {
  if (!KeyOpen_) return false;
  std::string data;
  switch (ldValueDataType) {
    case 1:
    case 2:
      data = vWriteThis.ToString();
      data += '\0';
      break;
    case 4: {
      // Stored low byte first: 258 becomes 02 01 00 00.
      uint32_t v = static_cast<uint32_t>(vWriteThis.ToLong());
      for (int i = 0; i < 4; ++i)
        data += static_cast<char>((v >> (8 * i)) & 0xFF);
      break;
    }
    case 7: {
      data = vWriteThis.ToString();
      data += '\0';
      auto add = [&data](const plat::Variant& piece) {
        if (piece.IsNull()) return;
        std::string s = piece.ToString();
        // An empty string inside the list would read as its end, so empty pieces are left out: "a"
        // with "b" and "" is stored as "a\0b\0\0".
        if (s.empty() || s == std::string(1, '\0')) return;
        data += s;
        data += '\0';
      };
      if (!Multi_SZ_AddtlStrings.IsMissing()) {
        if (Multi_SZ_AddtlStrings.IsArray()) {
          for (const auto& piece : Multi_SZ_AddtlStrings.Array().items())
            add(piece);
        } else {
          add(Multi_SZ_AddtlStrings);
        }
      }
      data += '\0';
      break;
    }
    default:
      plat::MsgBox("Unable to process that Type of data.", plat::kOkOnly, kLibraryTitle);
      return false;
  }
  return plat::RegSetValueEx(hKey_, sValueName, static_cast<uint32_t>(ldValueDataType),
                             reinterpret_cast<const uint8_t*>(data.data()),
                             static_cast<uint32_t>(data.size())) == 0;
}

bool clsRegistry::CreateDirectory(std::string sNewDirName) {
  if (!KeyOpen_) return false;
  plat::HKey created = 0;
  uint32_t disposition = 0;
  if (plat::RegCreateKeyEx(hKey_, sNewDirName, "", 0, plat::kKeyAllAccess, &created,
                           &disposition) != 0)
    return false;
  // Only the new key's own handle is closed; hKey_ still refers to the parent.
  plat::RegCloseKey(created);
  return true;
}

// For "Software\Acme" the position 9 keeps 8 characters, "Software". The parent is worked out
// before the close, so a path without a backslash raises its error while the current key is still
// open. Whether the reopening worked is not reported.
plat::Variant clsRegistry::OneBackOnKey() {
  int16_t pos = LastBackslashPos(SubDirectory_);
  // Left with a negative length: the invalid-argument error of a path without "\".
  std::string parent = plat::Left(SubDirectory_, pos - 1);
  CloseRegistry();
  OpenRegistry(RegistryRootKey_, parent);
  return plat::Variant();
}

}  // namespace corvane
