// The default-printer switch on both Windows families, through the platform's spooler and
// profile.
#include <gtest/gtest.h>

#include <cstring>

#include "print/printers.h"
#include "print/spooler.h"
#include "vornelle_class.h"
#include "win/profile.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace print = plat::print;

// Sets up two printers the spooler knows and three lines that exist in the profile only. The NT
// way looks a name up in the profile and the 9x way asks the spooler, so the same name can succeed
// on one and be refused on the other.
class DefaultPrinterSwitch : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::Hwnd listener = 0;

  void SetUp() override {
    for (const char* name : {"Adobe PDF", "Print to Folder"}) {
      print::Printer p;
      p.name = name;
      p.kind = std::strcmp(name, "Adobe PDF") == 0 ? print::DriverKind::kDistiller
                                                   : print::DriverKind::kFolder;
      p.folder = "C:\\Printed";
      // The shared bit gives the attribute test something besides the default bit that a switch
      // could wrongly drop.
      p.attributes = print::kAttributeLocal | print::kAttributeShared;
      std::string error;
      ASSERT_TRUE(print::AddPrinter(p, error)) << error;
    }
    // Lines of other drivers, written as other programs write them.
    ASSERT_TRUE(plat::WriteProfileString("PrinterPorts", "Extra", std::string("HP,LPT2:,15,45")));
    // With no second comma the port has no end, so the NT way refuses this line although a port
    // seems to be there.
    ASSERT_TRUE(plat::WriteProfileString("PrinterPorts", "Bare", std::string("HP,LPT1:")));
    ASSERT_TRUE(plat::WriteProfileString("PrinterPorts", "NoPort", std::string("HP")));
    ASSERT_TRUE(print::MakeDefaultPrinter("Print to Folder"));
    plat::WindowSpec spec;
    spec.title = "listener";
    listener = plat::CreateWindow(spec);
    // Empties the queue, so that counting starts from nothing.
    plat::TakeMessages(listener);
  }
  void TearDown() override { plat::DestroyWindow(listener); }

  // Reading takes the messages out of the queue: each call counts what came since the one before,
  // and a call whose result is ignored serves as a reset.
  int Broadcasts() {
    int n = 0;
    for (const plat::Message& m : plat::TakeMessages(listener))
      if (m.msg == plat::kWmWinIniChange && m.text == "windows") ++n;
    return n;
  }
  // Reads the level 5 record in one go from a buffer of fixed size. The record is copied out with
  // memcpy because a byte buffer need not be aligned for the struct.
  uint32_t Attributes(const char* name) {
    print::PrinterHandle h = 0;
    EXPECT_TRUE(print::OpenPrinter(name, &h, nullptr));
    std::vector<uint8_t> buffer(1024);
    uint32_t needed = 0;
    EXPECT_TRUE(print::GetPrinter(h, 5, buffer.data(), uint32_t(buffer.size()), &needed));
    print::ClosePrinter(h);
    print::PrinterInfo5 info{};
    std::memcpy(&info, buffer.data(), sizeof info);
    return info.attributes;
  }
};

// Family 2 writes the name much as it was given: other letter case is kept, and of " Adobe PDF "
// only the leading blank goes, which leaves "Adobe PDF ,winspool,PDF:". Family 1 writes the
// spooler's own spelling and does not accept blanks around the name. For "Extra" the profile value
// "HP,LPT2:,15,45" yields its first two fields, "Extra,HP,LPT2:".
TEST_F(DefaultPrinterSwitch, BothFamiliesWithTheirEdgeCases) {
  const std::string before = "Print to Folder,winspool,FOLDER:";
  struct Case {
    const char* row;
    uint32_t family;
    std::string name;
    std::string device;  // the Device line afterwards
    std::string defaultName;
  } cases[] = {
      {"NT: a printer", 2, "Adobe PDF", "Adobe PDF,winspool,PDF:", "Adobe PDF"},
      {"NT: the name in other letter case", 2, "adobe pdf", "adobe pdf,winspool,PDF:", "adobe pdf"},
      {"NT: blanks around the name", 2, " Adobe PDF ", "Adobe PDF ,winspool,PDF:", "Adobe PDF"},
      {"NT: further fields after the port", 2, "Extra", "Extra,HP,LPT2:", "Extra"},
      {"NT: empty name", 2, "", before, "Print to Folder"},
      {"NT: not a printer", 2, "Nowhere", before, "Print to Folder"},
      {"NT: no second comma", 2, "Bare", before, "Print to Folder"},
      {"NT: no port at all", 2, "NoPort", before, "Print to Folder"},
      {"NT: a comma in the name", 2, "Adobe PDF,winspool", before, "Print to Folder"},
      {"NT: quotes around the name", 2, "\"Adobe PDF\"", before, "Print to Folder"},
      {"NT: 300 characters", 2, std::string(300, 'p'), before, "Print to Folder"},
      {"9x: a printer", 1, "Adobe PDF", "Adobe PDF,winspool,PDF:", "Adobe PDF"},
      {"9x: the name in other letter case", 1, "adobe pdf", "Adobe PDF,winspool,PDF:", "Adobe PDF"},
      {"9x: blanks around the name", 1, " Adobe PDF ", before, "Print to Folder"},
      {"9x: empty name", 1, "", before, "Print to Folder"},
      {"9x: not a printer", 1, "Nowhere", before, "Print to Folder"},
      {"9x: a comma in the name", 1, "Adobe PDF,winspool", before, "Print to Folder"},
      {"9x: 300 characters", 1, std::string(300, 'p'), before, "Print to Folder"},
  };
  Vornelle v;
  for (const Case& c : cases) {
    // Each row starts from the same default, whatever the row before it did; the broadcasts up to
    // here are then thrown away.
    ASSERT_TRUE(plat::WriteProfileString("windows", "Device", before));
    Broadcasts();
    // Has to come before the switch, which picks its way by the platform number.
    root.SetPlatformId(c.family);
    v.SetDefPrinter(c.name);
    EXPECT_EQ(plat::GetProfileString("windows", "Device", ""), c.device) << c.row;
    EXPECT_EQ(print::DefaultPrinterName(), c.defaultName) << c.row;
    // A switch that took effect is announced exactly once, a refused one not at all.
    EXPECT_EQ(Broadcasts(), c.device == before ? 0 : 1) << c.row;
  }
}

TEST_F(DefaultPrinterSwitch, TheSpoolerWayKeepsThePrintersOtherAttributes) {
  root.SetPlatformId(1);
  Vornelle v;
  v.SetDefPrinter("Adobe PDF");
  // The default bit is added to the existing attributes instead of replacing them.
  EXPECT_EQ(Attributes("Adobe PDF"),
            print::kAttributeLocal | print::kAttributeShared | print::kAttributeDefault);
  // The earlier default printer lost the default, nothing else.
  EXPECT_EQ(Attributes("Print to Folder"), print::kAttributeLocal | print::kAttributeShared);
  // Switching back, as the callers do.
  v.SetDefPrinter("Print to Folder");
  EXPECT_EQ(print::DefaultPrinterName(), "Print to Folder");
}

// Both parts need a comma after them to count: "winspool,Ne00:" gives the driver but no port, and
// "winspool" alone gives neither.
TEST(DefaultPrinterHelpers, SplitDriverAndPortAndAnsiTexts) {
  struct Case {
    const char* name;
    const char* value;
    const char* driver;
    const char* port;
  } cases[] = {
      {"driver, port and timeouts", "winspool,Ne00:,15,45", "winspool", "Ne00:"},
      {"driver and port", "winspool,Ne00:", "winspool", ""},
      {"no comma", "winspool", "", ""},
      {"commas alone", ",,", "", ""},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so a row that expects empty texts proves that the outputs are cleared and
    // not just left alone.
    std::string driver = "x", port = "y";
    Vornelle::SplitDriverAndPort(c.value, driver, port);
    EXPECT_EQ(driver, c.driver);
    EXPECT_EQ(port, c.port);
  }
  EXPECT_EQ(Vornelle::AnsiPtrToString(nullptr), "");
  // 511 characters are the longest text that is returned; one more gives an empty string, not a
  // shortened one. A null pointer gives an empty string too.
  std::string t511(511, 'a'), t512(512, 'a');
  EXPECT_EQ(Vornelle::AnsiPtrToString(t511.c_str()), t511);
  EXPECT_EQ(Vornelle::AnsiPtrToString(t512.c_str()), "");
}

}  // namespace
}  // namespace corvane
