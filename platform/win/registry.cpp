/*
 * Keeps a registry of two hives, each a text file that is parsed into a tree of keys and written
 * whole after a change. A call on a handle gets its hive, path and access from Lookup, then gives
 * WithHive a function to run on the tree, which comes from the cache or the file and is saved if
 * the function reports a change. Handles hold names, not pointers into the tree, so each use walks
 * the path again. The process mutex is taken before the lock file, and the handle table's mutex is
 * not held during hive work.
 */
#include "win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "automation/text.h"
#include "win/fsutil.h"
#include "win/root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// ---- the hive in memory ----

struct Value {
  std::string name;
  uint32_t type = 0;
  // The bytes as the caller gave them, a closing NUL included; the type has no effect on how they
  // are stored.
  std::string data;
};

struct Key {
  std::string name;
  std::vector<Value> values;
  // The map finds keys by lower-case name, while Key::name keeps the spelling given at creation.
  // The map's order is also the order of the subkeys in the file.
  std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name

  Key* Find(std::string_view child) {
    auto it = subkeys.find(LCase(child));
    return it == subkeys.end() ? nullptr : it->second.get();
  }
  // An existing subkey of that name would be replaced with all below it, so callers try Find
  // first.
  Key* Add(std::string_view child) {
    auto k = std::make_unique<Key>();
    k->name = std::string(child);
    Key* raw = k.get();
    subkeys[LCase(child)] = std::move(k);
    return raw;
  }
  // The pointer holds only until `values` next grows or shrinks.
  Value* FindValue(std::string_view n) {
    for (Value& v : values) {
      if (EqualsNoCase(v.name, n)) return &v;
    }
    return nullptr;
  }
};

// The numbers are used as indexes into the array in CacheOf.
enum Hive { kHklm = 0, kHkcu = 1 };
const char* HiveName(Hive h) {
  return h == kHklm ? "HKLM" : "HKCU";
}

fs::path HiveFile(Hive h) {
  return RegistryFolder() / (std::string(HiveName(h)) + ".hive");
}
// The lock needs a file of its own, because saving replaces the hive file: a lock held on the
// replaced file would not stop a process that opens the new one.
fs::path LockFile(Hive h) {
  return RegistryFolder() / (std::string(HiveName(h)) + ".lock");
}

// ---- the file format ----

constexpr std::string_view kMagic = "folivex-hive 1";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ToHex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  // The fields of a value line are split at blanks, so empty data needs a visible mark.
  if (bytes.empty()) return "-";
  std::string out;
  for (char c : bytes) {
    // A byte from 0x80 up may be negative as a char, and its shifted value would then index
    // outside the table.
    auto u = static_cast<unsigned char>(c);
    out += hex[u >> 4];
    out += hex[u & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view s) {
  if (s == "-") return std::string();
  if (s.empty() || s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" gives 4 * 16 + 15 = 79.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Writes a line for the key, one for each of its values, then the subkeys in the same way, so a
// value belongs to the nearest key line above it. `count` grows by one per line: a root holding
// one subkey with one value gives 3.
void Serialize(const Key& k, const std::string& path, std::string& out, size_t& count) {
  out += "key " + detail::PercentEscape(path) + "\n";
  ++count;
  for (const Value& v : k.values) {
    // The name stands last, so Parse can take all that follows the second blank as the name.
    out += "value " + std::to_string(v.type) + " " + ToHex(v.data) + " " +
           detail::PercentEscape(v.name) + "\n";
    ++count;
  }
  for (const auto& [folded, child] : k.subkeys) {
    Serialize(*child, path.empty() ? child->name : path + "\\" + child->name, out, count);
  }
}

std::string Serialize(const Key& root) {
  std::string out = std::string(kMagic) + "\n";
  size_t count = 0;
  Serialize(root, "", out, count);
  // The count lets Parse refuse a file that was cut short or has lost a line.
  out += "end " + std::to_string(count) + "\n";
  return out;
}

// Empty pieces are dropped, so "\A\\B\" gives A and B. An empty path gives no parts, which stands
// for the starting key itself.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// nullopt: the text is not a well-formed hive.
std::optional<Key> Parse(const std::string& text) {
  Key root;
  // Stays null until the first key line, so that a value line before it is refused.
  Key* current = nullptr;
  size_t count = 0;
  bool ended = false;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return std::nullopt;  // cut short
    std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    // Nothing may follow the end line.
    if (ended) return std::nullopt;
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    if (line.rfind("key ", 0) == 0) {
      auto path = detail::PercentUnescape(line.substr(4));
      if (!path) return std::nullopt;
      current = &root;
      // Parents that have no line of their own yet are added on the way; a key already there is
      // reused, whatever the case of its letters.
      for (const std::string& part : SplitKeyPath(*path)) {
        Key* next = current->Find(part);
        current = next ? next : current->Add(part);
      }
      // Counts the line, as Serialize does, however many keys the path has added.
      ++count;
    } else if (line.rfind("value ", 0) == 0) {
      if (current == nullptr) return std::nullopt;
      std::string_view rest = line.substr(6);
      size_t sp1 = rest.find(' ');
      if (sp1 == std::string_view::npos) return std::nullopt;
      size_t sp2 = rest.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos) return std::nullopt;
      std::string typeText(rest.substr(0, sp1));
      // Digits only, and at most ten of them, so stoull cannot throw: 9999999999 fits in 64 bits,
      // and the next check refuses what does not fit in 32.
      if (typeText.empty() || typeText.find_first_not_of("0123456789") != std::string::npos ||
          typeText.size() > 10) {
        return std::nullopt;
      }
      unsigned long long type = std::stoull(typeText);
      if (type > 0xFFFFFFFFull) return std::nullopt;
      // In "1 4100 Name" the blanks are at 1 and 6, so the data is the 4 characters from 2 and the
      // name starts at 7.
      auto data = FromHex(rest.substr(sp1 + 1, sp2 - sp1 - 1));
      auto name = detail::PercentUnescape(rest.substr(sp2 + 1));
      // A second value of the same name in a key, compared without case, makes the whole hive
      // ill-formed.
      if (!data || !name || current->FindValue(*name)) return std::nullopt;
      current->values.push_back(Value{*name, static_cast<uint32_t>(type), *data});
      ++count;
    } else if (line.rfind("end ", 0) == 0) {
      std::string n(line.substr(4));
      // The count is compared as text, so a number with leading zeros is refused too.
      if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos ||
          std::to_string(count) != n) {
        return std::nullopt;
      }
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  // An empty file ends up here as well: it is not the same as an absent one, which WithHive treats
  // as an empty hive.
  if (!ended) return std::nullopt;
  return root;
}

// ---- access to a hive file ----

bool HiveReadOnly(Hive h) {
  // The setting is a list with commas, such as "HKLM, hkcu"; case and blanks around a name do not
  // matter.
  std::string setting = LCase(RootSetting("registry", "readonly"));
  std::string name = LCase(HiveName(h));
  size_t start = 0;
  while (start <= setting.size()) {
    size_t comma = setting.find(',', start);
    std::string piece =
        setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!piece.empty() && piece.front() == ' ')
      piece.erase(piece.begin());
    while (!piece.empty() && piece.back() == ' ')
      piece.pop_back();
    if (piece == name) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  fs::path file = HiveFile(h);
  std::error_code ec;
  // A file this process may not write makes the hive read-only. An absent file does not, as the
  // first change creates it.
  if (fs::exists(file, ec)) return ::access(file.c_str(), W_OK) != 0;
  return false;
}

// Holds the lock of a hive for as long as the object lives, shared for reading and exclusive for
// writing. The constructor cannot return an error, so the user must ask timedOut() before touching
// the hive.
class HiveLock {
 public:
  HiveLock(Hive h, bool exclusive) {
    // Only a writer makes the folder; reading an empty registry does not create it.
    if (exclusive) {
      std::error_code ec;
      fs::create_directories(RegistryFolder(), ec);
    }
    fd_ = detail::OpenSharedFile(LockFile(h), detail::SharedUse::kLocked);
    // A lock file that cannot be opened leaves the hive unlocked, as before; one that another
    // process holds past the bound fails the call.
    if (fd_ >= 0 && !detail::FlockWithinBound(fd_, exclusive ? LOCK_EX : LOCK_SH)) timedOut_ = true;
  }
  bool timedOut() const { return timedOut_; }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  int fd_ = -1;
  bool timedOut_ = false;
};

// In-process lock: flock does not order threads of one process sharing the descriptor.
std::mutex& ProcessMutex() {
  // The mutex also guards the caches, which have no lock of their own.
  static std::mutex m;
  return m;
}

// Loads the hive (an absent file is an empty hive), runs `op` on it and, when `op` says it
// changed something, writes it back atomically.
// The last hive read by this process, kept while its file stays the same file: a change by
// any process replaces the file (a new inode, size and time), so a matching stat means the
// parsed keys are still what the file holds. Reads then skip reading and parsing.
struct HiveCache {
  // Compared as well as the stat, so a cached tree is not used for a hive at another path.
  fs::path file;
  struct stat st {};
  // Null when nothing is cached.
  std::unique_ptr<Key> root;
};

HiveCache& CacheOf(Hive h) {
  static HiveCache caches[2];
  return caches[h];
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// WithHive calls this while its HiveLock still lives, so no process that honours the lock can
// replace the file between the parse or the save and this stat.
void Remember(Hive h, const fs::path& file, std::unique_ptr<Key> root) {
  HiveCache& cache = CacheOf(h);
  // Emptied first, so that a failing stat leaves no cache rather than an old one.
  cache.root.reset();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  cache.file = file;
  cache.st = st;
  cache.root = std::move(root);
}

// Runs `op` under the process mutex, which is not recursive, so `op` must not call back into
// WithHive. Pointers into the tree must not outlive `op`. A change is saved only if `op` returns
// success and sets its flag; an `op` must not alter the tree and then fail, since the altered tree
// could be cached without having been saved.
int32_t WithHive(Hive h, bool write, const std::function<int32_t(Key&, bool&)>& op) {
  std::lock_guard<std::mutex> guard(ProcessMutex());
  fs::path file = HiveFile(h);
  HiveCache& cache = CacheOf(h);
  struct stat st {};
  // A read of the hive this process parsed last needs no lock: writers replace the file
  // whole (rename), so a file that is still the same file holds what was parsed.
  if (!write && cache.root && cache.file == file && ::stat(file.c_str(), &st) == 0 &&
      SameFile(cache.st, st)) {
    bool modified = false;
    int32_t rc = op(*cache.root, modified);
    if (rc == kErrorSuccess && modified) {
      // A read may not change the hive; the copy in memory is no longer the file's.
      cache.root.reset();
      return kErrorAccessDenied;
    }
    return rc;
  }
  HiveLock lock(h, write);
  if (lock.timedOut()) return kErrorTimeout;
  // Asked again under the lock, as the file may have been created or replaced since the check
  // above.
  const bool exists = ::stat(file.c_str(), &st) == 0;
  auto root = std::make_unique<Key>();
  std::error_code ec;
  if (exists) {
    auto text = detail::ReadWholeFile(file);
    if (!text) return kErrorAccessDenied;
    auto parsed = Parse(*text);
    // A hive that does not parse is reported and left as it is, not replaced by an empty one.
    if (!parsed) return kErrorBadDb;
    *root = std::move(*parsed);
  }
  bool modified = false;
  int32_t rc = op(*root, modified);
  if (rc == kErrorSuccess && modified) {
    // The cached tree is dropped before the save is tried, so after any failure below the next
    // call reads the file again.
    cache.root.reset();
    if (!write || HiveReadOnly(h)) return kErrorAccessDenied;
    fs::create_directories(RegistryFolder(), ec);
    // The user's hive holds what programs keep for the user (passwords among them): both
    // hives are readable by their owner only.
    if (!detail::WriteFileAtomically(file, Serialize(*root), true, detail::kPrivateFile))
      return kErrorAccessDenied;
    Remember(h, file, std::move(root));
  } else if (exists) {
    // This also runs when `op` failed, say on a key that is not there: the tree is still what the
    // file holds, and the next read need not parse it again.
    Remember(h, file, std::move(root));
  }
  return rc;
}

// ---- handles ----

struct Handle {
  Hive hive;
  // Counted from the root of the hive, not from the handle it was opened through, so closing that
  // one does not matter.
  std::vector<std::string> path;
  // The access asked for at opening, with generic bits already mapped.
  uint32_t access;
};

struct HandleTable {
  std::mutex mutex;
  std::map<HKey, Handle> open;
  // Handles run 0x1000, 0x1004, 0x1008 and so on. The number of a closed one is not put back, so a
  // stale handle is not mistaken for a newer one.
  HKey next = 0x1000;
};

HandleTable& Handles() {
  static HandleTable t;
  return t;
}

// Asking for any of these bits on a read-only hive makes the open fail. The last two are the
// generic write and generic all bits, which MapGeneric leaves set.
constexpr uint32_t kWriteBits = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink | 0x10000 |
                                0x40000 | 0x80000 | 0x40000000 | 0x10000000;

// Adds the specific rights and clears nothing, so the later checks need to test only the kKey
// bits.
uint32_t MapGeneric(uint32_t sam) {
  if (sam & 0x80000000u) sam |= kKeyRead;       // GENERIC_READ
  if (sam & 0x40000000u) sam |= kKeyWrite;      // GENERIC_WRITE
  if (sam & 0x10000000u) sam |= kKeyAllAccess;  // GENERIC_ALL
  if (sam & 0x02000000u) sam |= kKeyAllAccess;  // MAXIMUM_ALLOWED
  return sam;
}

std::optional<Handle> Lookup(HKey key) {
  switch (key) {
    case kHkeyClassesRoot:
      // This root is a place inside HKLM: a key "X" made here is also SOFTWARE\Classes\X under
      // HKEY_LOCAL_MACHINE.
      return Handle{kHklm, {"SOFTWARE", "Classes"}, kKeyAllAccess};
    case kHkeyCurrentUser:
      return Handle{kHkcu, {}, kKeyAllAccess};
    case kHkeyLocalMachine:
      return Handle{kHklm, {}, kKeyAllAccess};
    default:
      break;
  }
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.open.find(key);
  if (it == t.open.end()) return std::nullopt;
  // A copy, so the table's mutex is free again before the hive is used and another thread may
  // close the handle meanwhile.
  return it->second;
}

HKey NewHandle(Handle h) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  HKey k = t.next;
  t.next += 4;
  t.open.emplace(k, std::move(h));
  return k;
}

// An empty path gives the root itself, so for HKLM and HKCU the walk cannot fail.
Key* Walk(Key& root, const std::vector<std::string>& path) {
  Key* k = &root;
  for (const std::string& p : path) {
    k = k->Find(p);
    if (k == nullptr) return nullptr;
  }
  return k;
}

// Opens the key of a handle, or tells why it cannot.
int32_t OpenKeyOf(Key& root, const Handle& h, Key*& out, bool isPredefined) {
  // The key was there when an ordinary handle was made, so a failed walk means it has been deleted
  // since. If it is created again under the same path, the old handle works again.
  out = Walk(root, h.path);
  if (out != nullptr) return kErrorSuccess;
  // HKEY_CLASSES_ROOT before setup made SOFTWARE\Classes: nothing in it yet.
  return isPredefined ? kErrorFileNotFound : kErrorKeyDeleted;
}

bool IsPredefined(HKey k) {
  return k == kHkeyClassesRoot || k == kHkeyCurrentUser || k == kHkeyLocalMachine;
}

}  // namespace

// Checks that the key exists, then stores its full path in a new handle. An empty `subKey` gives
// another handle to the same key. The new handle has the access asked for here, not that of `key`.
int32_t RegOpenKeyEx(HKey key, std::string_view subKey, uint32_t /*options*/, uint32_t samDesired,
                     HKey* result) {
  if (result == nullptr) return kErrorInvalidParameter;
  *result = 0;
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  uint32_t sam = MapGeneric(samDesired);
  Handle opened{h->hive, h->path, sam};
  for (std::string& p : SplitKeyPath(subKey))
    opened.path.push_back(std::move(p));
  int32_t rc = WithHive(h->hive, false, [&](Key& root, bool&) -> int32_t {
    Key* base = nullptr;
    int32_t r = OpenKeyOf(root, *h, base, IsPredefined(key));
    if (r != kErrorSuccess) return r;
    Key* k = base;
    for (const std::string& p : SplitKeyPath(subKey)) {
      k = k->Find(p);
      if (k == nullptr) return kErrorFileNotFound;
    }
    return kErrorSuccess;
  });
  if (rc != kErrorSuccess) return rc;
  // Tested after the walk, so a missing key is reported as not found even when the hive is
  // read-only.
  if ((sam & kWriteBits) != 0 && HiveReadOnly(h->hive)) return kErrorAccessDenied;
  *result = NewHandle(std::move(opened));
  return kErrorSuccess;
}

int32_t RegCreateKeyEx(HKey key, std::string_view subKey, std::string_view /*className*/,
                       uint32_t /*options*/, uint32_t samDesired, HKey* result,
                       uint32_t* disposition) {
  if (result == nullptr) return kErrorInvalidParameter;
  *result = 0;
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  uint32_t sam = MapGeneric(samDesired);
  std::vector<std::string> parts = SplitKeyPath(subKey);
  // Needed before the hive is loaded, as it decides between a shared and an exclusive lock. On a
  // read-only hive the call can still open a key that exists.
  bool readOnly = HiveReadOnly(h->hive);
  bool created = false;
  int32_t rc = WithHive(h->hive, !readOnly, [&](Key& root, bool& modified) -> int32_t {
    Key* k = nullptr;
    if (IsPredefined(key)) {
      // The root of HKEY_CLASSES_ROOT is made on first use.
      k = &root;
      for (const std::string& p : h->path) {
        Key* next = k->Find(p);
        if (next == nullptr) {
          if (readOnly) return kErrorAccessDenied;
          next = k->Add(p);
          // `created` is not set here, because the disposition tells about `subKey` and not about
          // the path of the root.
          modified = true;
        }
        k = next;
      }
    } else {
      int32_t r = OpenKeyOf(root, *h, k, false);
      if (r != kErrorSuccess) return r;
    }
    for (const std::string& p : parts) {
      Key* next = k->Find(p);
      if (next == nullptr) {
        // The right to create is asked for only when a part is missing, so a handle without it can
        // still open existing keys this way. The first missing part decides, before anything has
        // been added.
        if (readOnly || (h->access & kKeyCreateSubKey) == 0) return kErrorAccessDenied;
        next = k->Add(p);
        created = true;
        modified = true;
      }
      k = next;
    }
    return kErrorSuccess;
  });
  if (rc != kErrorSuccess) return rc;
  // Read-only again, for a key that exists: it may be opened to read but not with write access.
  if ((sam & kWriteBits) != 0 && readOnly) return kErrorAccessDenied;
  Handle opened{h->hive, h->path, sam};
  for (std::string& p : parts)
    opened.path.push_back(std::move(p));
  *result = NewHandle(std::move(opened));
  // One new part is enough: "A\B" with A present and B missing counts as created.
  if (disposition != nullptr) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
  return kErrorSuccess;
}

// Callers may ask twice: with null `data` to learn the size, then with a buffer. The type is given
// in both cases, and also when the buffer is too small.
int32_t RegQueryValueEx(HKey key, std::string_view valueName, uint32_t* type, uint8_t* data,
                        uint32_t* cbData) {
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  if (data != nullptr && cbData == nullptr) return kErrorInvalidParameter;
  if ((h->access & kKeyQueryValue) == 0) return kErrorAccessDenied;
  return WithHive(h->hive, false, [&](Key& root, bool&) -> int32_t {
    Key* k = nullptr;
    int32_t r = OpenKeyOf(root, *h, k, IsPredefined(key));
    if (r != kErrorSuccess) return r;
    Value* v = k->FindValue(valueName);
    if (v == nullptr) return kErrorFileNotFound;
    auto size = static_cast<uint32_t>(v->data.size());
    if (type != nullptr) *type = v->type;
    if (data == nullptr) {
      if (cbData != nullptr) *cbData = size;
      return kErrorSuccess;
    }
    // A buffer of 2 for a value of 4 bytes gets kErrorMoreData and 4 in `cbData`; `data` is not
    // touched.
    if (*cbData < size) {
      *cbData = size;
      return kErrorMoreData;
    }
    if (size > 0) std::memcpy(data, v->data.data(), size);
    *cbData = size;
    return kErrorSuccess;
  });
}

int32_t RegSetValueEx(HKey key, std::string_view valueName, uint32_t type, const uint8_t* data,
                      uint32_t cbData) {
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  if (data == nullptr && cbData != 0) return kErrorInvalidParameter;
  if ((h->access & kKeySetValue) == 0 || HiveReadOnly(h->hive)) return kErrorAccessDenied;
  // `data` may be null when the count is 0, and a string must not be built from a null pointer.
  std::string bytes =
      cbData == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), cbData);
  return WithHive(h->hive, true, [&](Key& root, bool& modified) -> int32_t {
    Key* k = nullptr;
    int32_t r = OpenKeyOf(root, *h, k, IsPredefined(key));
    if (r != kErrorSuccess) return r;
    // An existing value keeps its place and the spelling of its name; only type and data change.
    if (Value* v = k->FindValue(valueName)) {
      v->type = type;
      v->data = bytes;
    } else {
      k->values.push_back(Value{std::string(valueName), type, bytes});
    }
    modified = true;
    return kErrorSuccess;
  });
}

int32_t RegCloseKey(HKey key) {
  // The predefined roots are not in the table, so closing them does nothing and succeeds, however
  // often it is done.
  if (IsPredefined(key)) return kErrorSuccess;
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.open.erase(key) == 1 ? kErrorSuccess : kErrorInvalidHandle;
}

int32_t RegDeleteKey(HKey key, std::string_view subKey) {
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  std::vector<std::string> parts = SplitKeyPath(subKey);
  // Without parts the key to delete would be the handle's own, and parts.back() below would have
  // nothing to give.
  if (parts.empty()) return kErrorAccessDenied;
  if (HiveReadOnly(h->hive)) return kErrorAccessDenied;
  return WithHive(h->hive, true, [&](Key& root, bool& modified) -> int32_t {
    Key* k = nullptr;
    int32_t r = OpenKeyOf(root, *h, k, IsPredefined(key));
    if (r != kErrorSuccess) return r;
    // Stops at the parent, whose map owns the key: for "A\B\C" it walks A and B, then erases C.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      k = k->Find(parts[i]);
      if (k == nullptr) return kErrorFileNotFound;
    }
    Key* victim = k->Find(parts.back());
    if (victim == nullptr) return kErrorFileNotFound;
    // Values go with their key, but a key that still has subkeys is refused; RegDeleteTree removes
    // those too.
    if (!victim->subkeys.empty()) return kErrorAccessDenied;
    k->subkeys.erase(LCase(parts.back()));
    modified = true;
    return kErrorSuccess;
  });
}

int32_t RegDeleteValue(HKey key, std::string_view valueName) {
  auto h = Lookup(key);
  if (!h) return kErrorInvalidHandle;
  if ((h->access & kKeySetValue) == 0 || HiveReadOnly(h->hive)) return kErrorAccessDenied;
  return WithHive(h->hive, true, [&](Key& root, bool& modified) -> int32_t {
    Key* k = nullptr;
    int32_t r = OpenKeyOf(root, *h, k, IsPredefined(key));
    if (r != kErrorSuccess) return r;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (EqualsNoCase(it->name, valueName)) {
        k->values.erase(it);
        modified = true;
        // Returns at once, because the erase has made `it` invalid; names are unique within a key,
        // so there is no second match.
        return kErrorSuccess;
      }
    }
    return kErrorFileNotFound;
  });
}

// ---- the layer for our own code ----

std::optional<RegValue> RegReadValue(HKey root, std::string_view path, std::string_view name) {
  HKey k = 0;
  if (RegOpenKeyEx(root, path, 0, kKeyQueryValue, &k) != kErrorSuccess) return std::nullopt;
  RegValue v;
  uint32_t size = 0;
  std::optional<RegValue> out;
  // The first query gets the size, the second the bytes. If the value has grown in between, the
  // second reports kErrorMoreData and the result is nullopt.
  if (RegQueryValueEx(k, name, &v.type, nullptr, &size) == kErrorSuccess) {
    v.data.resize(size);
    if (size == 0 || RegQueryValueEx(k, name, &v.type, reinterpret_cast<uint8_t*>(v.data.data()),
                                     &size) == kErrorSuccess) {
      // The value may also have become shorter in between; `size` now holds the number of bytes
      // copied.
      v.data.resize(size);
      out = v;
    }
  }
  RegCloseKey(k);
  return out;
}

std::optional<std::string> RegReadString(HKey root, std::string_view path, std::string_view name) {
  auto v = RegReadValue(root, path, name);
  // Other types are not converted, and the variables in an expandable string are left as they
  // stand.
  if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
  // Cuts at the first NUL, so the stored bytes "ab" and NUL give "ab"; data without a NUL is taken
  // whole.
  size_t nul = v->data.find('\0');
  if (nul != std::string::npos) v->data.resize(nul);
  return v->data;
}

int32_t RegWriteValue(HKey root, std::string_view path, std::string_view name, uint32_t type,
                      std::string_view data) {
  HKey k = 0;
  // Makes the missing keys of the path. For a new path this is a save of its own, and the value
  // follows with a second one.
  int32_t rc = RegCreateKeyEx(root, path, "", 0, kKeyAllAccess, &k, nullptr);
  if (rc != kErrorSuccess) return rc;
  rc = RegSetValueEx(k, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                     static_cast<uint32_t>(data.size()));
  RegCloseKey(k);
  return rc;
}

int32_t RegWriteString(HKey root, std::string_view path, std::string_view name,
                       std::string_view text) {
  std::string data(text);
  // The NUL is part of the stored data, so "ab" takes 3 bytes.
  data.push_back('\0');
  return RegWriteValue(root, path, name, kRegSz, data);
}

int32_t RegWriteDword(HKey root, std::string_view path, std::string_view name, uint32_t value) {
  std::string data(4, '\0');
  // Lowest byte first, whatever the order of the machine: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return RegWriteValue(root, path, name, kRegDword, data);
}

int32_t RegCreatePath(HKey root, std::string_view path) {
  HKey k = 0;
  int32_t rc = RegCreateKeyEx(root, path, "", 0, kKeyAllAccess, &k, nullptr);
  // Only the key is wanted, not the handle; a path that already exists counts as success.
  if (rc == kErrorSuccess) RegCloseKey(k);
  return rc;
}

int32_t RegDeleteTree(HKey root, std::string_view path) {
  auto h = Lookup(root);
  if (!h) return kErrorInvalidHandle;
  // The path from the hive's root: "A" under HKEY_CLASSES_ROOT gives SOFTWARE, Classes, A.
  std::vector<std::string> parts = h->path;
  for (std::string& p : SplitKeyPath(path))
    parts.push_back(std::move(p));
  // Refuses to delete a whole hive. An empty `path` on a handle to a lower key deletes that key
  // itself.
  if (parts.empty()) return kErrorAccessDenied;
  if (HiveReadOnly(h->hive)) return kErrorAccessDenied;
  return WithHive(h->hive, true, [&](Key& hiveRoot, bool& modified) -> int32_t {
    Key* parent = &hiveRoot;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = parent->Find(parts[i]);
      if (parent == nullptr) return kErrorFileNotFound;
    }
    // Erasing the entry frees the key and everything it owns below it, so no walk through the
    // subkeys is needed.
    if (parent->subkeys.erase(LCase(parts.back())) == 0) return kErrorFileNotFound;
    modified = true;
    return kErrorSuccess;
  });
}

// Any failure to open gives false, so a hive that cannot be read looks the same as a missing key.
bool RegKeyExists(HKey root, std::string_view path) {
  HKey k = 0;
  if (RegOpenKeyEx(root, path, 0, kKeyRead, &k) != kErrorSuccess) return false;
  RegCloseKey(k);
  return true;
}

}  // namespace plat
