/*
 * Exercises the registry calls against the two hive files, HKLM and HKCU, of a temporary root.
 * Keys are created or opened into handles, values are set and queried through those handles, and
 * several tests then look at the hive files themselves for spelling, contents, leftovers or
 * permissions. Other tests make one hive read-only or corrupt and check that calls on it fail
 * without changing it while the other hive still works. The helpers Create, Set and Query wrap the
 * raw calls; a test root must exist before any of them is used.
 */
#include "win/registry.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>

#include "win/fsutil.h"
#include "win/root.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// This mask includes write access, which is why an open with it is denied on a read-only hive
// where kKeyRead still succeeds.
constexpr uint32_t kClassRegistryAccess = 0x2000F;  // what the registry helper class asks for

fs::path HklmFile() {
  return RegistryFolder() / "HKLM.hive";
}

// The caller owns the handle and closes it. A failure is recorded with EXPECT because ASSERT
// cannot be used in a function that returns a value, so the test goes on with whatever handle was
// set, 0 by default.
HKey Create(HKey root, std::string_view path, uint32_t* disposition = nullptr) {
  HKey k = 0;
  EXPECT_EQ(RegCreateKeyEx(root, path, "", 0, kKeyAllAccess, &k, disposition), kErrorSuccess)
      << path;
  return k;
}

// Passes the bytes exactly as given and adds no NUL. Text that should end in one must bring it,
// with an explicit length: std::string("1\0", 2) holds two bytes, while a plain "1" would hold
// one.
int32_t Set(HKey k, std::string_view name, uint32_t type, std::string_view data) {
  return RegSetValueEx(k, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                       static_cast<uint32_t>(data.size()));
}

// Reads a value the way callers do: type and size first, then the data.
std::optional<RegValue> Query(HKey k, std::string_view name) {
  // Any failure of the first call, whatever its code, gives nullopt; a failure of the second is
  // recorded as a test failure.
  RegValue v;
  uint32_t size = 0;
  if (RegQueryValueEx(k, name, &v.type, nullptr, &size) != kErrorSuccess) return std::nullopt;
  // The filler makes bytes that the second call fails to write stand out in the caller's
  // comparison.
  v.data.assign(size, '\xCC');
  uint32_t got = size;
  int32_t rc = RegQueryValueEx(k, name, &v.type, reinterpret_cast<uint8_t*>(v.data.data()), &got);
  EXPECT_EQ(rc, kErrorSuccess);
  EXPECT_EQ(got, size);
  return v;
}

TEST(Registry, OpenFindsOnlyExistingKeysWithoutRegardToCase) {
  ScopedTestRoot root;
  HKey k = 0;
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Adobe", 0, kClassRegistryAccess, &k),
            kErrorFileNotFound);
  EXPECT_EQ(k, 0u);
  EXPECT_FALSE(RegKeyExists(kHkeyLocalMachine, "SOFTWARE\\Adobe"));  // not created by the open

  uint32_t disposition = 0;
  HKey made =
      Create(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", &disposition);
  EXPECT_EQ(disposition, kRegCreatedNewKey);
  HKey again =
      Create(kHkeyLocalMachine, "software\\classes\\acroexch.app\\ACROBATVERSION", &disposition);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);

  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\CLASSES\\acroexch.APP", 0,
                         kClassRegistryAccess, &k),
            kErrorSuccess);
  EXPECT_NE(k, 0u);
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
  HKey viaClasses = 0;
  EXPECT_EQ(
      RegOpenKeyEx(kHkeyClassesRoot, "AcroExch.App\\AcrobatVersion", 0, kKeyRead, &viaClasses),
      kErrorSuccess);
  // The case of creation is kept in the hive.
  auto text = detail::ReadWholeFile(HklmFile());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion"), std::string::npos);

  // Two handles can stand for the same key, as made and again do, and each needs its own close.
  for (HKey h : {made, again, k, viaClasses})
    EXPECT_EQ(RegCloseKey(h), kErrorSuccess);
  // A second close of the same handle is refused, whereas a predefined root key may be closed like
  // an ordinary handle.
  EXPECT_EQ(RegCloseKey(k), kErrorInvalidHandle);
  EXPECT_EQ(RegCloseKey(kHkeyLocalMachine), kErrorSuccess);
}

TEST(Registry, QueryGivesTypeAndSizeFirstThenTheData) {
  ScopedTestRoot root;
  HKey k = Create(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion");
  ASSERT_EQ(Set(k, "", kRegSz, std::string("6.0\0", 4)), kErrorSuccess);

  uint32_t type = 0;
  uint32_t size = 0;
  // Without a data buffer the call succeeds and reports only type and size, which lets a caller
  // allocate before reading.
  ASSERT_EQ(RegQueryValueEx(k, "", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 4u);  // the terminating NUL is part of the value

  // Two bytes cannot hold the four of "6.0" and its NUL: the call reports kErrorMoreData and puts
  // the needed size, 4, where the capacity was, so the caller can try again.
  uint8_t small[2] = {0, 0};
  uint32_t smallSize = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, "", &type, small, &smallSize), kErrorMoreData);
  EXPECT_EQ(smallSize, 4u);

  uint8_t buf[16];
  uint32_t bufSize = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "", &type, buf, &bufSize), kErrorSuccess);
  EXPECT_EQ(bufSize, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("6.0\0", 4));

  EXPECT_EQ(RegQueryValueEx(k, "missing", &type, nullptr, &size), kErrorFileNotFound);
  // A new key has no default value, so asking for the empty name finds nothing until one is set.
  HKey empty = Create(kHkeyCurrentUser, "Software\\Empty");
  EXPECT_EQ(RegQueryValueEx(empty, "", &type, nullptr, &size), kErrorFileNotFound);
  EXPECT_EQ(RegQueryValueEx(0x4321, "", &type, nullptr, &size), kErrorInvalidHandle);
  RegCloseKey(k);
  EXPECT_EQ(RegQueryValueEx(k, "", &type, nullptr, &size), kErrorInvalidHandle);
  RegCloseKey(empty);
}

// One value as it should come back. The data is compared byte for byte, so terminators are part of
// it where present.
struct ValueCase {
  uint32_t type;
  std::string name;
  std::string data;
};

TEST(Registry, EveryTypeAndAwkwardNamesRoundTripThroughTheHiveFile) {
  ScopedTestRoot root;
  // The hive is a text file of lines, so the rows use what could upset one: line breaks, NULs,
  // percent and equals signs, quotes, non-ASCII bytes and empty data. Type numbers without a
  // constant here, 11 and 0xFFFFFFFF, must survive as they are, and "abc" must not gain a
  // terminator.
  const std::vector<ValueCase> cases = {
      {kRegNone, "none", ""},
      {kRegSz, "", std::string("text with blanks\0", 17)},
      {kRegSz, "empty", std::string("\0", 1)},
      {kRegSz, "no terminator", "abc"},
      {kRegExpandSz, "expand", std::string("%TEMP%\\x\0", 9)},
      {kRegBinary, "binary", std::string("\0\xff\n\r%\x7f ", 7)},
      {kRegBinary, "zero length", ""},
      {kRegDword, "dword", std::string("\x05\0\0\0", 4)},
      {kRegDwordBigEndian, "big", std::string("\0\0\0\x05", 4)},
      {kRegLink, "link", "x"},
      {kRegMultiSz, "multi", std::string("a\0b\0c\0\0", 7)},
      {11, "qword-ish", std::string(8, '\x01')},
      {0xFFFFFFFFu, "odd type", "?"},
      {kRegSz, "name with % and = and \"quotes\"", std::string("v\0", 2)},
      {kRegSz, std::string("line\nbreak\tand \xC3\xA4"), std::string("\xC3\xA4\0", 3)},
  };
  HKey k = Create(kHkeyCurrentUser, "Software\\Types");
  for (const ValueCase& c : cases) {
    EXPECT_EQ(Set(k, c.name, c.type, c.data), kErrorSuccess) << c.name;
  }
  RegCloseKey(k);
  // Every call reads the file again, so this reads what was written to disk.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "SOFTWARE\\TYPES", 0, kKeyRead, &k), kErrorSuccess);
  for (const ValueCase& c : cases) {
    auto v = Query(k, c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->type, c.type) << c.name;
    EXPECT_EQ(v->data, c.data) << c.name;
  }
  // Value names compare without regard to case; a write replaces type and data.
  HKey w = Create(kHkeyCurrentUser, "Software\\Types");
  // Written through w and read through k: a handle opened earlier sees the change. "DWORD" hits
  // the entry "dword", whose four bytes become two bytes of text, with no second entry beside it.
  EXPECT_EQ(Set(w, "DWORD", kRegSz, std::string("x\0", 2)), kErrorSuccess);
  auto v = Query(k, "dword");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, kRegSz);
  EXPECT_EQ(v->data, std::string("x\0", 2));
  RegCloseKey(k);
  RegCloseKey(w);
}

TEST(Registry, HandlesOnlyAllowWhatTheyWereOpenedFor) {
  ScopedTestRoot root;
  Create(kHkeyCurrentUser, "Software\\A");
  HKey reader = 0;
  HKey writer = 0;
  // The two handles have opposite rights on one key: the reader may query but not set, the writer
  // may set but not query. Access is judged by what the handle was opened with, not by what the
  // hive would allow.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\A", 0, kKeyRead, &reader), kErrorSuccess);
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\A", 0, kKeySetValue, &writer), kErrorSuccess);
  EXPECT_EQ(Set(reader, "v", kRegSz, std::string("1\0", 2)), kErrorAccessDenied);
  EXPECT_EQ(Set(writer, "v", kRegSz, std::string("1\0", 2)), kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(writer, "v", nullptr, nullptr, &size), kErrorAccessDenied);
  EXPECT_EQ(RegQueryValueEx(reader, "v", nullptr, nullptr, &size), kErrorSuccess);
  HKey sub = 0;
  // The right to create a subkey is checked on the parent handle, so asking for full access to the
  // new key does not help.
  EXPECT_EQ(RegCreateKeyEx(reader, "Sub", "", 0, kKeyAllAccess, &sub, nullptr), kErrorAccessDenied);
  EXPECT_EQ(RegDeleteValue(reader, "v"), kErrorAccessDenied);
  // The first delete proves that the writer's right is enough; the second finds nothing, which is
  // a different error from being denied.
  EXPECT_EQ(RegDeleteValue(writer, "v"), kErrorSuccess);
  EXPECT_EQ(RegDeleteValue(writer, "v"), kErrorFileNotFound);
  RegCloseKey(reader);
  RegCloseKey(writer);
}

TEST(Registry, CreateRelativeToAnOpenKeyAndDelete) {
  ScopedTestRoot root;
  HKey base = Create(kHkeyCurrentUser, "Software\\Adobe");
  uint32_t disposition = 0;
  HKey pdfWriter = 0;
  // The path is relative to the open key, so the new key ends up at Software\Adobe\Acrobat
  // PDFWriter.
  ASSERT_EQ(
      RegCreateKeyEx(base, "Acrobat PDFWriter", "", 0, kKeyAllAccess, &pdfWriter, &disposition),
      kErrorSuccess);
  EXPECT_EQ(disposition, kRegCreatedNewKey);
  EXPECT_TRUE(RegKeyExists(kHkeyCurrentUser, "Software\\Adobe\\Acrobat PDFWriter"));

  EXPECT_EQ(RegDeleteKey(kHkeyCurrentUser, "Software\\Adobe"), kErrorAccessDenied);  // has subs
  // With its subkey gone by this call, which ignores case, a second delete of the same name
  // reports it as missing.
  EXPECT_EQ(RegDeleteKey(base, "acrobat pdfwriter"), kErrorSuccess);
  EXPECT_EQ(RegDeleteKey(base, "Acrobat PDFWriter"), kErrorFileNotFound);
  // A handle of a deleted key is still a handle, but its key is gone.
  EXPECT_EQ(Set(pdfWriter, "PDFFilename", kRegSz, std::string("x\0", 2)), kErrorKeyDeleted);
  RegCloseKey(pdfWriter);
  RegCloseKey(base);
  // Software still contains Adobe here, so this shows the tree form removing a key with subkeys,
  // which RegDeleteKey refused above.
  EXPECT_EQ(RegDeleteTree(kHkeyCurrentUser, "Software"), kErrorSuccess);
  EXPECT_FALSE(RegKeyExists(kHkeyCurrentUser, "Software"));
}

TEST(Registry, ConvenienceLayerWritesAsThePlatformDoes) {
  ScopedTestRoot root;
  // Creates the missing keys along the path and appends the NUL itself: the nine characters of
  // "Adobe PDF" are stored as ten bytes.
  ASSERT_EQ(RegWriteString(kHkeyLocalMachine,
                           "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", "", "Adobe PDF"),
            kErrorSuccess);
  ASSERT_EQ(RegWriteDword(kHkeyCurrentUser, "Software\\X", "n", 5), kErrorSuccess);
  auto s =
      RegReadValue(kHkeyLocalMachine, "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", "");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, kRegSz);
  EXPECT_EQ(s->data, std::string("Adobe PDF\0", 10));
  EXPECT_EQ(
      RegReadString(kHkeyLocalMachine, "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", ""),
      "Adobe PDF");
  auto d = RegReadValue(kHkeyCurrentUser, "Software\\X", "n");
  ASSERT_TRUE(d);
  // Numbers are stored low byte first, so 5 becomes 05 00 00 00.
  EXPECT_EQ(d->data, std::string("\x05\0\0\0", 4));
  EXPECT_EQ(RegReadString(kHkeyCurrentUser, "Software\\X", "n"), std::nullopt);  // not text
}

TEST(Registry, ReadOnlyHiveDeniesWriteAccess) {
  ScopedTestRoot root;
  // The value must be written before the hive is made read-only, or there would be nothing to
  // open.
  ASSERT_EQ(RegWriteString(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "",
                           "6.0"),
            kErrorSuccess);
  root.SetHiveReadOnly("HKLM");
  // Kept so that the file can be compared byte for byte after the refused calls.
  auto before = detail::ReadWholeFile(HklmFile());

  HKey k = 0;
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", 0,
                         kClassRegistryAccess, &k),
            kErrorAccessDenied);
  EXPECT_EQ(k, 0u);
  // A missing key is reported as missing even when write access is asked for: existence is settled
  // before access.
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Missing", 0, kClassRegistryAccess, &k),
            kErrorFileNotFound);
  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", 0,
                         kKeyRead, &k),
            kErrorSuccess);
  EXPECT_EQ(Query(k, "")->data, std::string("6.0\0", 4));
  RegCloseKey(k);
  // Creating a key changes the hive, so it is denied even though the new handle would only be for
  // reading.
  EXPECT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SOFTWARE\\New", "", 0, kKeyRead, &k, nullptr),
            kErrorAccessDenied);
  // The predefined root keys obey the same rule as opened handles.
  EXPECT_EQ(Set(kHkeyLocalMachine, "v", kRegSz, std::string("1\0", 2)), kErrorAccessDenied);
  EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion"),
            kErrorAccessDenied);
  EXPECT_EQ(detail::ReadWholeFile(HklmFile()), before);
  // The other hive stays writable.
  EXPECT_EQ(RegWriteString(kHkeyCurrentUser, "Software\\Adobe\\Acrobat PDFWriter", "PDFFilename",
                           "C:\\out.pdf"),
            kErrorSuccess);
}

TEST(Registry, HiveFileWithoutWritePermissionIsReadOnly) {
  // The superuser can write whatever the mode bits say, so the denial expected below would not
  // happen.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ScopedTestRoot root;
  ASSERT_EQ(RegCreatePath(kHkeyLocalMachine, "SOFTWARE\\Adobe"), kErrorSuccess);
  // Here only the file's mode is changed, and the store has to notice it: an open for writing is
  // denied while one for reading still works.
  fs::permissions(HklmFile(), fs::perms::owner_read | fs::perms::group_read);
  HKey k = 0;
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Adobe", 0, kClassRegistryAccess, &k),
            kErrorAccessDenied);
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Adobe", 0, kKeyRead, &k), kErrorSuccess);
  RegCloseKey(k);
}

TEST(Registry, CorruptHiveIsReportedAndNeverOverwritten) {
  // The number after "end" counts the lines between the header and the end line, here the two key
  // lines. Other rows keep that count right where it is not the point, so that they fail for the
  // fault they are named after.
  const std::string good = "folivex-hive 1\nkey \nkey SOFTWARE\nend 2\n";
  // "cut short" drops the last seven characters, the end line with its newline and the newline
  // before it, leaving a file that stops after SOFTWARE. "twice the same value" uses n and N,
  // which are one name because case is ignored.
  const std::vector<std::pair<const char*, std::string>> corruptions = {
      {"garbage", "this is not a hive\n"},
      {"empty file", ""},
      {"cut short", good.substr(0, good.size() - 7)},
      {"no final newline", good.substr(0, good.size() - 1)},
      {"wrong count", "folivex-hive 1\nkey \nend 5\n"},
      {"bad hex", "folivex-hive 1\nkey \nvalue 1 zz n\nend 2\n"},
      {"odd hex", "folivex-hive 1\nkey \nvalue 1 abc n\nend 2\n"},
      {"value before key", "folivex-hive 1\nvalue 1 - n\nend 1\n"},
      {"twice the same value", "folivex-hive 1\nkey \nvalue 1 - n\nvalue 1 - N\nend 3\n"},
      {"bad escape", "folivex-hive 1\nkey a%G1\nend 1\n"},
      {"lines after the end", good + "key x\n"},
  };
  for (const auto& [what, bytes] : corruptions) {
    // Each row gets a fresh root, so the damage of one cannot affect the next.
    ScopedTestRoot root;
    std::ofstream(HklmFile(), std::ios::binary) << bytes;
    HKey k = 0;
    EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SOFTWARE", 0, kKeyRead, &k), kErrorBadDb) << what;
    EXPECT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SOFTWARE\\X", "", 0, kKeyAllAccess, &k, nullptr),
              kErrorBadDb)
        << what;
    EXPECT_EQ(Set(kHkeyLocalMachine, "v", kRegSz, std::string("1\0", 2)), kErrorBadDb) << what;
    // Refused writes must leave the damaged file as it was; starting over from an empty hive would
    // destroy what might still be recovered from it.
    EXPECT_EQ(detail::ReadWholeFile(HklmFile()), bytes) << what;
    // The other hive is not affected.
    EXPECT_EQ(RegCreatePath(kHkeyCurrentUser, "Software"), kErrorSuccess) << what;
  }
  // The text the rows build on must load by itself, or the corrupted ones could be rejected for a
  // fault they all share.
  ScopedTestRoot root;
  std::ofstream(HklmFile(), std::ios::binary) << good;
  EXPECT_TRUE(RegKeyExists(kHkeyLocalMachine, "software"));
}

TEST(Registry, WritesLeaveOnlyTheHiveFiles) {
  ScopedTestRoot root;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(RegWriteDword(kHkeyCurrentUser, "Software\\Counter", "n", static_cast<uint32_t>(i)),
              kErrorSuccess);
  }
  // A temporary file left behind by one of the writes would show up here with another extension.
  for (const auto& e : fs::directory_iterator(RegistryFolder())) {
    std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext == ".hive" || ext == ".lock") << e.path();
  }
  // The last of the twenty writes stored 19, which is 0x13 in the lowest byte.
  EXPECT_EQ(RegReadValue(kHkeyCurrentUser, "Software\\Counter", "n")->data,
            std::string("\x13\0\0\0", 4));
}

// The hives keep what programs store for the user, follow-up passwords among them: only
// their owner reads them, and the root itself is its owner's alone.
TEST(Registry, HivesAndTheRootAreTheirOwnersAlone) {
  ScopedTestRoot root;
  ASSERT_EQ(RegWriteString(kHkeyCurrentUser, "Software\\Folivex\\Options", "pw", "s3cret"),
            kErrorSuccess);
  ASSERT_EQ(RegWriteString(kHkeyLocalMachine, "SOFTWARE\\Classes\\x", "", "y"), kErrorSuccess);
  // The mask drops bits beyond the read, write and execute ones. Comparing for equality means that
  // a single extra right for group or others fails the test.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(RegistryFolder() / "HKCU.hive"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(RegistryFolder() / "HKLM.hive"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(Root()), fs::perms::owner_all);
  // A root that was opened up is closed again when its layout is made.
  fs::permissions(Root(), fs::perms::all);
  EnsureRootLayout();
  EXPECT_EQ(mode(Root()), fs::perms::owner_all);
}

}  // namespace
}  // namespace plat
