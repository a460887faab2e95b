/*
 * Checks clsRegistry from both sides: what it writes is compared with the bytes stored in the
 * registry, and values planted through the platform's own calls are read back through it. Each
 * test runs on a registry root of its own, with message boxes recorded instead of shown. The
 * object carries state from call to call (root, path and open key), so the later tests follow that
 * state through failed opens, closing and the step up to a parent key.
 */
#include "cls_registry.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "win/registry.h"
#include "win/testing.h"

namespace corvane {
namespace {

// The root keys are passed as signed 32-bit numbers, so these are negative: 0x80000002 becomes
// -2147483646.
constexpr int32_t kHklm = static_cast<int32_t>(0x80000002u);
constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);

class ClsRegistryTest : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::RecordingUi ui;
  void SetUp() override {
    // OpenRegistry does not create a missing key, so the key the tests open has to exist first.
    ASSERT_EQ(plat::RegCreatePath(plat::kHkeyCurrentUser, "Software\\Adobe\\Acrobat PDFWriter"), 0);
  }
  // The stored bytes, read around clsRegistry so that a mistake shared by its writer and reader
  // cannot hide. The marker text tells an absent value from an empty one.
  static std::string Raw(const std::string& name) {
    auto v = plat::RegReadValue(plat::kHkeyCurrentUser, "Software\\Adobe\\Acrobat PDFWriter", name);
    return v ? v->data : "<missing>";
  }
};

TEST_F(ClsRegistryTest, WritesAndReadsEachSupportedType) {
  clsRegistry reg;
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software\\Adobe\\Acrobat PDFWriter"));
  int32_t sz = 1, dword = 4, multi = 7;
  EXPECT_TRUE(reg.CreateValue("PDFFilename", "C:\\out\\a.pdf", sz));
  EXPECT_TRUE(reg.CreateValue("Empty", "", sz));
  EXPECT_TRUE(reg.CreateValue("Count", 5, dword));
  // The empty entry is dropped, since an empty string would end such a list early: a, b, c are
  // stored as three terminated texts and a closing NUL, 7 bytes. The next call shows that a single
  // value serves as well as an array.
  EXPECT_TRUE(reg.CreateValue("List", "a", multi, plat::MakeArray({"b", "", "c"})));
  EXPECT_TRUE(reg.CreateValue("One", "x", multi, plat::Variant("y")));

  // Lengths are given because the data holds NULs, at which a plain literal would be cut off. The
  // path is 12 characters and its terminator makes 13.
  EXPECT_EQ(Raw("PDFFilename"), std::string("C:\\out\\a.pdf\0", 13));
  EXPECT_EQ(Raw("Empty"), std::string(1, '\0'));
  EXPECT_EQ(Raw("Count"), std::string("\x05\0\0\0", 4));
  EXPECT_EQ(Raw("List"), std::string("a\0b\0c\0\0", 7));
  EXPECT_EQ(Raw("One"), std::string("x\0y\0\0", 5));

  // The flag matters for the number: false gives its bytes as hex text, true gives the bytes
  // themselves.
  bool dump = false, binary = true;
  EXPECT_EQ(reg.GetValue("pdffilename", dump), plat::Variant("C:\\out\\a.pdf"));
  EXPECT_EQ(reg.GetValue("Empty", dump), plat::Variant(""));
  EXPECT_EQ(reg.GetValue("Count", dump), plat::Variant("05 00 00 00 "));
  EXPECT_EQ(reg.GetValue("Count", binary), plat::Variant(std::string("\x05\0\0\0", 4)));
  // Three entries were written but four come back, the last one empty; a caller that loops over
  // the list meets it.
  EXPECT_EQ(reg.GetValue("List", dump), plat::MakeArray({"a", "b", "c", ""}));
  EXPECT_TRUE(reg.GetValue("Missing", dump).IsEmpty());
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ClsRegistryTest, ReadsTheTypesItDoesNotWrite) {
  const char* key = "Software\\Adobe\\Acrobat PDFWriter";
  // Planted raw, because CreateValue does not write these types. Text with variables comes back
  // unexpanded, and a big-endian number comes back as its bytes although no binary result is asked
  // for. A list without its closing NULs and a 32768-byte value both read as an empty text, not as
  // Empty.
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
    plat::Variant expected;
  } cases[] = {
      {"none", 0, "xx", plat::Variant("Not defined value_type=REG_NONE")},
      {"expand", 2, std::string("%TEMP%\\x\0", 9), plat::Variant("%TEMP%\\x")},
      {"bin", 3, std::string("\x00\xff\x10", 3), plat::Variant("00 FF 10 ")},
      {"bigendian", 5, std::string("\0\0\0\x07", 4), plat::Variant(std::string("\0\0\0\x07", 4))},
      {"link", 6, "l", plat::Variant("Not defined value_type=REG_LINK")},
      {"reslist", 8, "r", plat::Variant("Not defined value_type=REG_RESOURCE_LIST")},
      {"full", 9, "r", plat::Variant("Not defined value_type=REG_FULL_RESOURCE_DESCRIPTOR")},
      {"req", 10, "r", plat::Variant("Not defined value_type=REG_RESOURCE_REQUIREMENTS_LIST")},
      {"odd", 42, "r", plat::Variant("value_type=42")},
      {"zero-length text", 1, "", plat::Variant("")},
      {"unterminated multi", 7, std::string("a\0b", 3), plat::Variant("")},
      {"huge dump", 3, std::string(32768, 'x'), plat::Variant("")},
  };
  for (const auto& c : cases)
    ASSERT_EQ(plat::RegWriteValue(plat::kHkeyCurrentUser, key, c.name, c.type, c.data), 0);
  clsRegistry reg;
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, key));
  bool dump = false;
  for (const auto& c : cases)
    EXPECT_EQ(reg.GetValue(c.name, dump), c.expected) << c.name;
}

TEST_F(ClsRegistryTest, UnsupportedTypeShowsTheMessageAndWritesNothing) {
  clsRegistry reg;
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software\\Adobe\\Acrobat PDFWriter"));
  int32_t binary = 3;
  // An unsupported type is reported by a message box and a false result, not by an exception.
  EXPECT_FALSE(reg.CreateValue("Blob", "abc", binary));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "MsgBox");
  EXPECT_EQ(ui.shown[0].prompt, "Unable to process that Type of data.");
  EXPECT_EQ(ui.shown[0].title, "Corvane");
  EXPECT_EQ(ui.shown[0].style, 0);
  EXPECT_EQ(Raw("Blob"), "<missing>");

  // With a supported type, data that cannot be converted raises error 13 (type mismatch) instead,
  // so callers have to handle both ways of failing.
  int32_t dword = 4;
  try {
    reg.CreateValue("Count", "five", dword);
    FAIL() << "a text that is no number must raise";
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 13);
  }
}

TEST_F(ClsRegistryTest, OpenAndCloseStates) {
  clsRegistry reg;
  bool dump = false;
  int32_t sz = 1;
  // Nothing open: every operation refuses.
  EXPECT_FALSE(reg.CloseRegistry());
  EXPECT_TRUE(reg.GetValue("", dump).IsEmpty());
  EXPECT_FALSE(reg.CreateValue("x", "y", sz));
  EXPECT_FALSE(reg.CreateDirectory("Sub"));

  // Root 0 changes nothing that is stored.
  EXPECT_FALSE(reg.OpenRegistry(0, "Software"));
  EXPECT_EQ(reg.RegistryRootKey(), 0);
  EXPECT_EQ(reg.SubDirectory(), "");

  // A missing key is not created, but root and path are kept.
  EXPECT_FALSE(reg.OpenRegistry(kHkcu, "Software\\Nowhere"));
  EXPECT_FALSE(plat::RegKeyExists(plat::kHkeyCurrentUser, "Software\\Nowhere"));
  EXPECT_EQ(reg.RegistryRootKey(), kHkcu);
  EXPECT_EQ(reg.SubDirectory(), "Software\\Nowhere");

  // A second open that fails leaves nothing open, although the first had been.
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software\\Adobe"));
  EXPECT_FALSE(reg.OpenRegistry(kHkcu, "Software\\Missing"));
  EXPECT_FALSE(reg.CreateValue("x", "y", sz));
  // False here shows that the failed open had already closed the earlier key.
  EXPECT_FALSE(reg.CloseRegistry());

  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software\\Adobe"));
  EXPECT_TRUE(reg.CreateDirectory("Acrobat Distiller"));
  EXPECT_TRUE(plat::RegKeyExists(plat::kHkeyCurrentUser, "Software\\Adobe\\Acrobat Distiller"));
  EXPECT_TRUE(reg.CreateValue("StillOpen", "yes", sz));  // the open key stays open
  EXPECT_TRUE(reg.CloseRegistry());
  EXPECT_FALSE(reg.CloseRegistry());
}

TEST_F(ClsRegistryTest, OneBackOnKeyReopensTheParent) {
  clsRegistry reg;
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software\\Adobe\\Acrobat PDFWriter"));
  // The result is Empty on success too, so the move has to be checked through SubDirectory.
  EXPECT_TRUE(reg.OneBackOnKey().IsEmpty());
  EXPECT_EQ(reg.SubDirectory(), "Software\\Adobe");
  int32_t sz = 1;
  // Writing a value and finding it under Software\Adobe proves that the open key itself moved, not
  // just the path text.
  EXPECT_TRUE(reg.CreateValue("Here", "parent", sz));
  EXPECT_EQ(plat::RegReadString(plat::kHkeyCurrentUser, "Software\\Adobe", "Here"), "parent");

  // With no backslash there is no parent to cut back to: error 5 is raised and the path stays as
  // it was.
  ASSERT_TRUE(reg.OpenRegistry(kHkcu, "Software"));
  try {
    reg.OneBackOnKey();
    FAIL() << "a path without a backslash must raise";
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_EQ(reg.SubDirectory(), "Software");
}

TEST_F(ClsRegistryTest, ReadOnlyHiveCannotBeOpened) {
  // The key is written before the hive is locked, so the refusal below cannot come from a missing
  // key.
  ASSERT_EQ(plat::RegWriteString(plat::kHkeyLocalMachine,
                                 "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", "", "6.0"),
            0);
  root.SetHiveReadOnly("HKLM");
  clsRegistry reg;
  EXPECT_FALSE(reg.OpenRegistry(kHklm, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion"));
}

}  // namespace
}  // namespace corvane
