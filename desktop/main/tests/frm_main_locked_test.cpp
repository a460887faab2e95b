// A project database that another program holds locked when the window loads.
#include <sqlite3.h>

#include "main_window_fixture.h"
#include "module1.h"
#include "win/root.h"

namespace flvx::testing {
namespace {

// These tests prepare the wait in the root settings before Load(), because the connection takes it
// over while the window loads.
class LockedDatabase : public MainWindowTest {};

TEST_F(LockedDatabase, IsWaitedForThenReportedAsInUse) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha')");
  // A second connection, opened directly through SQLite, plays the other program.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(DatabaseHost().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // The exclusive transaction keeps the file locked until the COMMIT further down.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Keeps the test short: without this setting the load would wait the default five seconds.
  plat::SetRootSetting("data", "busy_timeout_ms", "50");

  frmMain& w = Load();
  EXPECT_EQ(w.StatusText(),
            "Unable to open Access Database C:\\Program Files\\Folivex\\flvx.mdb. Error "
            "-2147467259 : The database 'C:\\Program Files\\Folivex\\flvx.mdb' is in use by "
            "another program. Try again when that program has closed it.");
  EXPECT_EQ(w.windowTitle(), "Form1");
  // The failed window goes first, so that the load after the COMMIT starts afresh.
  window.reset();

  // Once the other program lets go, the load opens the project.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  EXPECT_EQ(Load().windowTitle(), "Folivex - Alpha (1)");
  EXPECT_EQ(window->StatusText(), "");
}

TEST_F(LockedDatabase, TheWaitIsARootSetting) {
  MakeDatabase();
  const struct {
    const char* name;
    const char* setting;  // nullptr: absent
    int32_t ms;
  } cases[] = {
      {"absent: five seconds", nullptr, 5000},
      {"a quarter second", "250", 250},
      {"no wait", "0", 0},
      {"a negative wait is none", "-3", 0},
      {"at most ten minutes", "99999999", 600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // nullopt takes the setting away, which brings in the default of 5000. Values outside the
    // range are clamped: "-3" becomes 0 and "99999999" becomes 600000.
    plat::SetRootSetting("data", "busy_timeout_ms",
                         c.setting ? std::optional<std::string>(c.setting) : std::nullopt);
    Load();
    ASSERT_TRUE(cnDatabase);
    EXPECT_EQ(cnDatabase->BusyTimeout(), c.ms);
    window.reset();
  }
}

}  // namespace
}  // namespace flvx::testing
