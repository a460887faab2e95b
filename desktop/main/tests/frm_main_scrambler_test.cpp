// The main window's scrambler under the configuration beside the program, and without one.
#include <filesystem>
#include <fstream>

#include "automation/error.h"
#include "main_window_fixture.h"

namespace flvx::testing {
namespace {

class MainScrambler : public MainWindowTest {};

// Each case loads a new window over a different flvx.conf, and the shipped file at the end shows
// that the same calls succeed once the settings are valid.
TEST_F(MainScrambler, WithoutAValidConfigurationNothingIsScrambled) {
  const struct {
    const char* name;
    const char* conf;  // nullptr: no file
  } cases[] = {
      {"no flvx.conf", nullptr},
      {"an empty flvx.conf", ""},
      {"a zero divisor",
       "[scrambler]\nWordOpenKey=abcdef\nWordWriteKey=abcde\nExcelOpenKey=ghijkl\n"
       "ExcelWriteKey=ghijk\nAccessRptKey=mnopqr\nPdfOpenKey=mnopq\nFtpUserKey=stuvw\n"
       "Factor=2\nDivisor=0\nOffset0=add 1\nOffset1=subtract 2\nOffset2=add 3\n"
       "Offset3=subtract 4\nOffset4=add 5\nOffset5=subtract 6\n"},
  };
  MakeDatabase();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first, so the nullptr case finds no file; the temporary stream below closes at the
    // end of its statement, so the text is on disk before Load.
    std::filesystem::remove(AppHost() / "flvx.conf");
    if (c.conf != nullptr) std::ofstream(AppHost() / "flvx.conf") << c.conf;
    frmMain& w = Load();
    ASSERT_FALSE(w.ScramblerConfigured());
    for (PasswordKey key : {PasswordKey::WordOpen, PasswordKey::FtpUser}) {
      EXPECT_THROW(w.EncryptPassword("Secret7", key), plat::AutomationError);
      EXPECT_THROW(w.DecryptPassword("Secret7", key), plat::AutomationError);
    }
    // EXPECT_THROW discards the exception, so the call is repeated to read its description; a call
    // that does not throw has already failed in the loop above.
    try {
      w.EncryptPassword("Secret7", PasswordKey::WordOpen);
    } catch (const plat::AutomationError& e) {
      EXPECT_NE(e.description().find("flvx.conf"), std::string::npos) << e.description();
    }
    // The window goes before the next case changes the file.
    window.reset();
  }
  // With the shipped file the window scrambles, and gets its texts back.
  std::filesystem::copy_file(FLVX_CONF_FILE, AppHost() / "flvx.conf",
                             std::filesystem::copy_options::overwrite_existing);
  frmMain& w = Load();
  ASSERT_TRUE(w.ScramblerConfigured());
  const std::string scrambled = w.EncryptPassword("Secret7", PasswordKey::WordOpen);
  // Without this check, a scrambler that returned its input unchanged would pass the round trip
  // below.
  EXPECT_NE(scrambled, "Secret7");
  EXPECT_EQ(w.DecryptPassword(scrambled, PasswordKey::WordOpen), "Secret7");
}

}  // namespace
}  // namespace flvx::testing
