/*
 * Tests the handle-based printer calls: opening, reading and writing the level 5 record, and
 * closing. The fixture installs two printers and makes "Printed" the default, so a test that moves
 * the default to "Adobe PDF" can see the change. Reads go through one helper that asks for the
 * size first, and refusals are checked by both the return value and GetLastError.
 */
#include "print/spooler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "print/printers.h"
#include "win/profile.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace plat::print {
namespace {

// The root is a member, so it exists before SetUp installs printers into it, and each test starts
// from a new one. A failed ASSERT in SetUp keeps the test's body from running.
class Spooler : public ::testing::Test {
 protected:
  ScopedTestRoot root;
  void SetUp() override {
    for (const char* name : {"Printed", "Adobe PDF"}) {
      Printer p;
      p.name = name;
      p.kind = std::string(name) == "Printed" ? DriverKind::kFolder : DriverKind::kDistiller;
      p.folder = "C:\\out";
      p.attributes = kAttributeLocal | kAttributeShared;
      std::string error;
      ASSERT_TRUE(AddPrinter(p, error)) << error;
    }
    ASSERT_TRUE(MakeDefaultPrinter("Printed"));
  }
  // Asks for full access, which SetPrinter needs; a handle opened with null defaults can read but
  // is refused there.
  static PrinterHandle OpenAll(const char* name) {
    PrinterDefaults d;
    d.desiredAccess = kPrinterAllAccess;
    PrinterHandle h = 0;
    EXPECT_TRUE(OpenPrinter(name, &h, &d)) << name;
    return h;
  }
  // Calls GetPrinter twice: with no buffer to learn the size, then with one of exactly that size.
  // The returned struct is a copy, but its name pointers still point into `buffer`, so they hold
  // only until the buffer is next filled or destroyed.
  static PrinterInfo5 Read(PrinterHandle h, std::vector<uint8_t>& buffer) {
    uint32_t needed = 0;
    EXPECT_FALSE(GetPrinter(h, 5, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
    buffer.assign(needed, 0);
    EXPECT_TRUE(GetPrinter(h, 5, buffer.data(), needed, &needed));
    PrinterInfo5 info{};
    std::memcpy(&info, buffer.data(), sizeof info);
    return info;
  }
};

TEST_F(Spooler, OpenRefusesWhatIsNoInstalledPrinter) {
  struct Case {
    const char* row;
    const char* name;
  } cases[] = {
      {"null", nullptr},      {"empty", ""},
      {"unknown", "Nowhere"}, {"blanks around", " Printed "},
      {"comma", "Printed,x"}, {"quotes", "\"Printed\""},
  };
  std::string longName(300, 'p');
  // Starts as a nonzero value, so the check for 0 in the first row proves that a failed open
  // clears the handle.
  PrinterHandle h = 7;
  for (const Case& c : cases) {
    EXPECT_FALSE(OpenPrinter(c.name, &h, nullptr)) << c.row;
    EXPECT_EQ(GetLastError(), kErrorInvalidPrinterName) << c.row;
    EXPECT_EQ(h, 0u) << c.row;
  }
  EXPECT_FALSE(OpenPrinter(longName.c_str(), &h, nullptr));
  EXPECT_TRUE(OpenPrinter("printed", &h, nullptr));
  EXPECT_TRUE(ClosePrinter(h));
  // The first close ended the handle, so a second one fails instead of passing silently.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST_F(Spooler, TheLevelFiveRecordHoldsItsTextsInTheCallersBuffer) {
  PrinterHandle h = OpenAll("adobe pdf");
  std::vector<uint8_t> buffer;
  PrinterInfo5 info = Read(h, buffer);
  EXPECT_STREQ(info.printerName, "Adobe PDF");
  EXPECT_STREQ(info.portName, "PDF:");
  // Both texts must lie inside the caller's buffer: the name not before its start, the port not
  // past its end.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(info.printerName), buffer.data());
  EXPECT_LT(reinterpret_cast<const uint8_t*>(info.portName), buffer.data() + buffer.size());
  EXPECT_EQ(info.attributes, kAttributeLocal | kAttributeShared);
  // In milliseconds: 15 and 45 seconds, the numbers a new printer has in its PrinterPorts line.
  EXPECT_EQ(info.deviceNotSelectedTimeout, 15000u);
  EXPECT_EQ(info.transmissionRetryTimeout, 45000u);

  // Too small a buffer is refused without writing into it.
  std::vector<uint8_t> small(buffer.size() - 1, 0xAB);
  uint32_t needed = 0;
  EXPECT_FALSE(GetPrinter(h, 5, small.data(), uint32_t(small.size()), &needed));
  EXPECT_EQ(needed, buffer.size());
  // The fill value 0xAB is still there, and the size needed is reported even though the call
  // failed.
  EXPECT_EQ(small[0], 0xAB);
  EXPECT_FALSE(GetPrinter(h, 2, buffer.data(), uint32_t(buffer.size()), &needed));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);

  // The default printer's record carries the default bit.
  PrinterHandle def = OpenAll("Printed");
  EXPECT_EQ(Read(def, buffer).attributes & kAttributeDefault, kAttributeDefault);
  ClosePrinter(def);
  ClosePrinter(h);
}

TEST_F(Spooler, TheDefaultBitMakesThePrinterTheDefault) {
  WindowSpec spec;
  spec.title = "listener";
  // Created after SetUp has already chosen a default, so the inbox holds just the one message that
  // SetPrinter causes.
  Hwnd listener = CreateWindow(spec);
  PrinterHandle h = OpenAll("Adobe PDF");
  std::vector<uint8_t> buffer;
  PrinterInfo5 info = Read(h, buffer);
  info.attributes |= kAttributeDefault;
  info.deviceNotSelectedTimeout = 1000;
  // The record's names still point into `buffer`, which therefore must not be refilled before this
  // call.
  ASSERT_TRUE(SetPrinter(h, 5, reinterpret_cast<const uint8_t*>(&info), 0));
  EXPECT_EQ(DefaultPrinterName(), "Adobe PDF");
  EXPECT_EQ(GetProfileString("windows", "Device", ""), "Adobe PDF,winspool,PDF:");
  std::vector<Message> inbox = TakeMessages(listener);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].msg, kWmWinIniChange);
  // The other attributes and the time-out are kept.
  info = Read(h, buffer);
  EXPECT_EQ(info.attributes, kAttributeLocal | kAttributeShared | kAttributeDefault);
  EXPECT_EQ(info.deviceNotSelectedTimeout, 1000u);
  ClosePrinter(h);
  DestroyWindow(listener);
}

// Each row starts from a good record and spoils one thing, so the error code can be tied to that
// one cause.
TEST_F(Spooler, SetPrinterRefusals) {
  PrinterHandle all = OpenAll("Adobe PDF");
  PrinterHandle use = 0;
  ASSERT_TRUE(OpenPrinter("Adobe PDF", &use, nullptr));
  std::vector<uint8_t> buffer;
  const PrinterInfo5 good = Read(all, buffer);
  struct Case {
    const char* row;
    PrinterHandle handle;
    uint32_t level;
    const char* name;
    const char* port;
    uint32_t error;
  } cases[] = {
      {"handle without the right to administer", use, 5, "Adobe PDF", "PDF:", kErrorAccessDenied},
      {"another printer's name", all, 5, "Printed", "PDF:", kErrorInvalidParameter},
      {"another port", all, 5, "Adobe PDF", "LPT1:", kErrorInvalidParameter},
      {"level 2", all, 2, "Adobe PDF", "PDF:", kErrorInvalidLevel},
      {"closed handle", 0x7fff, 5, "Adobe PDF", "PDF:", kErrorInvalidHandle},
  };
  for (const Case& c : cases) {
    PrinterInfo5 info = good;
    info.printerName = c.name;
    info.portName = c.port;
    // Every row asks to become the default, so a call that reported failure but still took effect
    // would show in DefaultPrinterName.
    info.attributes = kAttributeDefault;
    EXPECT_FALSE(SetPrinter(c.handle, c.level, reinterpret_cast<const uint8_t*>(&info), 0))
        << c.row;
    EXPECT_EQ(GetLastError(), c.error) << c.row;
    EXPECT_EQ(DefaultPrinterName(), "Printed") << c.row;
  }
  // Empty names stand for the printer's own.
  PrinterInfo5 info = good;
  // One name is empty and the other null, so both ways of leaving a name out are covered.
  info.printerName = "";
  info.portName = nullptr;
  info.attributes = kAttributeDefault;
  EXPECT_TRUE(SetPrinter(all, 5, reinterpret_cast<const uint8_t*>(&info), 0));
  EXPECT_EQ(DefaultPrinterName(), "Adobe PDF");
  ClosePrinter(all);
  ClosePrinter(use);
}

}  // namespace
}  // namespace plat::print
