/*
 * Tests the list of installed printers through the profile lines that stand behind it. Printers
 * are added, then read back both as raw profile text and as Printer records, and one line is
 * written by hand to show that the profile alone decides what is found. The last test follows the
 * default printer from unset to chosen to deleted, with a window listening for the broadcast.
 */
#include "print/printers.h"

#include <gtest/gtest.h>

#include "win/profile.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace plat::print {
namespace {

TEST(Printers, NamesThatCannotNameAPrinter) {
  struct Case {
    const char* row;
    std::string name;
    bool valid;
  } cases[] = {
      {"plain", "Adobe PDF", true},
      {"220 characters", std::string(220, 'p'), true},
      {"empty", "", false},
      {"comma", "Adobe, PDF", false},
      {"backslash", "\\\\host\\p", false},
      {"blank before", " Adobe PDF", false},
      {"blank after", "Adobe PDF ", false},
      {"300 characters", std::string(300, 'p'), false},
      {"control character", "a\tb", false},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a reason left by one refused name cannot make the next, valid one
    // look refused.
    std::string why;
    EXPECT_EQ(ValidPrinterName(c.name, &why), c.valid) << c.row;
    EXPECT_EQ(why.empty(), c.valid) << c.row << ": " << why;
  }
}

TEST(Printers, InstalledPrintersLiveInTheProfileAndTheirKeys) {
  ScopedTestRoot root;
  Printer folder;
  folder.name = "Printed";
  folder.kind = DriverKind::kFolder;
  folder.folder = "C:\\out";
  std::string error;
  ASSERT_TRUE(AddPrinter(folder, error)) << error;
  Printer pdf;
  pdf.name = "Adobe PDF";
  pdf.kind = DriverKind::kDistiller;
  pdf.securityDialog = true;
  ASSERT_TRUE(AddPrinter(pdf, error)) << error;

  // The test sets no port: FOLDER: and PDF: follow from the kind of driver.
  EXPECT_EQ(GetProfileString("PrinterPorts", "Printed", ""), "winspool,FOLDER:,15,45");
  EXPECT_EQ(GetProfileString("Devices", "Adobe PDF", ""), "winspool,PDF:");
  std::vector<Printer> all = EnumPrinters();
  ASSERT_EQ(all.size(), 2u);
  // The list keeps the order of adding; sorted by name, "Adobe PDF" would come first.
  EXPECT_EQ(all[0].name, "Printed");
  EXPECT_EQ(all[0].kind, DriverKind::kFolder);
  EXPECT_EQ(all[0].folder, "C:\\out");
  EXPECT_EQ(all[1].kind, DriverKind::kDistiller);
  EXPECT_TRUE(all[1].securityDialog);
  EXPECT_EQ(all[1].port, "PDF:");

  // Names compare without regard to case, but are not trimmed.
  EXPECT_TRUE(FindPrinter("adobe pdf"));
  EXPECT_FALSE(FindPrinter("Adobe PDF "));
  EXPECT_FALSE(FindPrinter("Nowhere"));

  Printer bad = folder;
  bad.name = "a,b";
  EXPECT_FALSE(AddPrinter(bad, error));
  bad = folder;
  bad.folder = "";
  // The name is a valid one, so the empty folder is the only ground left for refusing a printer of
  // the folder kind.
  bad.name = "No folder";
  EXPECT_FALSE(AddPrinter(bad, error));
  // Still the two from above: a refused printer leaves no entry behind.
  EXPECT_EQ(EnumPrinters().size(), 2u);

  // A line of another driver is still a printer, of an unknown kind.
  ASSERT_TRUE(WriteProfileString("PrinterPorts", "Old", std::string("HP,LPT1:,15,45")));
  std::optional<Printer> old = FindPrinter("Old");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->kind, DriverKind::kUnknown);
  EXPECT_EQ(old->driver, "HP");
  EXPECT_EQ(old->port, "LPT1:");
}

TEST(Printers, TheDefaultPrinterIsTheDeviceLineAndItsChangeIsBroadcast) {
  ScopedTestRoot root;
  EXPECT_EQ(DefaultPrinterName(), "");
  Printer p;
  p.name = "Printed";
  p.kind = DriverKind::kFolder;
  p.folder = "C:\\out";
  std::string error;
  ASSERT_TRUE(AddPrinter(p, error)) << error;
  WindowSpec spec;
  spec.title = "listener";
  Hwnd listener = CreateWindow(spec);
  ASSERT_NE(listener, 0);

  EXPECT_FALSE(MakeDefaultPrinter("Nowhere"));
  // A refused change must not be broadcast; this also shows the inbox empty before the change that
  // counts.
  EXPECT_TRUE(TakeMessages(listener).empty());
  ASSERT_TRUE(MakeDefaultPrinter("printed"));
  // The line takes the name as it was installed, "Printed", not the "printed" that the caller
  // passed.
  EXPECT_EQ(GetProfileString("windows", "Device", ""), "Printed,winspool,FOLDER:");
  EXPECT_EQ(DefaultPrinterName(), "Printed");
  std::vector<Message> inbox = TakeMessages(listener);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].msg, kWmWinIniChange);
  EXPECT_EQ(inbox[0].text, "windows");

  // Blanks around the name in the Device line do not belong to it.
  ASSERT_TRUE(WriteProfileString("windows", "Device", std::string(" Printed ,winspool,FOLDER:")));
  EXPECT_EQ(DefaultPrinterName(), "Printed");

  ASSERT_TRUE(DeletePrinter("Printed"));
  // Deleting the default printer leaves no default, rather than a name that no longer opens.
  EXPECT_EQ(DefaultPrinterName(), "");
  EXPECT_TRUE(EnumPrinters().empty());
  DestroyWindow(listener);
}

}  // namespace
}  // namespace plat::print
