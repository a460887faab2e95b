// The registry, shaped like the platform's registry calls. Two hives, HKLM and HKCU, live
// as files in <root>/registry (format in docs/architecture.md); HKEY_CLASSES_ROOT is
// HKLM\SOFTWARE\Classes. Key and value names compare without regard to ASCII case and keep
// the case they were created with. Every call reads the hive file afresh under a file lock
// and a change replaces the file atomically, so several processes share one registry.
//
// Values are byte strings with a type number; the bytes are stored exactly as given. As on
// the platform, a REG_SZ written by its callers carries its terminating NUL in the data
// (RegWriteString below does so); RegQueryValueEx gives back what was stored.
//
// A hive is read-only when its file is not writable for this account (access(W_OK)) or when
// the root setting [registry] readonly lists it ("HKLM", "HKCU" or both, comma separated).
// Opening a key of a read-only hive with any write access bit fails with 5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

using HKey = uint32_t;

inline constexpr HKey kHkeyClassesRoot = 0x80000000u;
inline constexpr HKey kHkeyCurrentUser = 0x80000001u;
inline constexpr HKey kHkeyLocalMachine = 0x80000002u;

// Result codes.
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorInvalidParameter = 87;
inline constexpr int32_t kErrorMoreData = 234;
inline constexpr int32_t kErrorBadDb = 1009;  // the hive file is corrupt
inline constexpr int32_t kErrorKeyDeleted = 1018;
inline constexpr int32_t kErrorTimeout = 1460;  // the hive stayed locked by another process

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;

// Access bits.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
inline constexpr uint32_t kKeyCreateLink = 0x0020;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;

// RegCreateKeyEx dispositions.
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

// Opens an existing key. An empty `subKey` opens `key` itself again. 2 when missing, 5 for
// write access to a read-only hive, 6 for a handle that is not open.
int32_t RegOpenKeyEx(HKey key, std::string_view subKey, uint32_t options, uint32_t samDesired,
                     HKey* result);

// Opens the key or creates it with every missing key on the way; `disposition` (may be
// null) tells which. Creating needs create-sub-key access and a writable hive (else 5).
int32_t RegCreateKeyEx(HKey key, std::string_view subKey, std::string_view className,
                       uint32_t options, uint32_t samDesired, HKey* result, uint32_t* disposition);

// Without `data`: the type and the size in bytes. With `data`: copies the value when
// *cbData is large enough, else sets *cbData to the size and returns 234. "" names the
// key's default value. 2 when the value does not exist.
int32_t RegQueryValueEx(HKey key, std::string_view valueName, uint32_t* type, uint8_t* data,
                        uint32_t* cbData);

// Writes `cbData` bytes as the value with any type; zero bytes are allowed.
int32_t RegSetValueEx(HKey key, std::string_view valueName, uint32_t type, const uint8_t* data,
                      uint32_t cbData);

// Closes an opened handle (the root keys close successfully and stay usable).
int32_t RegCloseKey(HKey key);

// Deletes a sub-key without sub-keys of its own (5 when it has some), or a value.
int32_t RegDeleteKey(HKey key, std::string_view subKey);
int32_t RegDeleteValue(HKey key, std::string_view valueName);

// A layer for the platform's own code (setup, settings, class registry).
struct RegValue {
  uint32_t type = kRegNone;
  std::string data;  // the stored bytes
};
std::optional<RegValue> RegReadValue(HKey root, std::string_view path, std::string_view name);
// A REG_SZ or REG_EXPAND_SZ value as text, cut at its first NUL; nullopt when missing or of
// another type.
std::optional<std::string> RegReadString(HKey root, std::string_view path, std::string_view name);
// Creates the key path when missing and writes the value; result code as above.
int32_t RegWriteValue(HKey root, std::string_view path, std::string_view name, uint32_t type,
                      std::string_view data);
int32_t RegWriteString(HKey root, std::string_view path, std::string_view name,
                       std::string_view text);  // REG_SZ, NUL added
int32_t RegWriteDword(HKey root, std::string_view path, std::string_view name, uint32_t value);
int32_t RegCreatePath(HKey root, std::string_view path);
// Deletes the key with all its sub-keys and values; 2 when missing.
int32_t RegDeleteTree(HKey root, std::string_view path);
bool RegKeyExists(HKey root, std::string_view path);

}  // namespace plat
