/*
 * Exercises Connection against real SQLite files: opening and closing, path resolution, unusable
 * files, locks held by others, Execute and nested transactions. Tests that need a competing
 * program open a second, raw SQLite handle on the same file and lock it with BEGIN EXCLUSIVE or
 * BEGIN IMMEDIATE. Outcomes are checked through error numbers and texts, row counts, and what
 * another connection sees in the file.
 */
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "data/connection.h"
#include "data/errors.h"
#include "fixture.h"

namespace plat::data::testing {
namespace {

using ConnectionTest = DataTest;

TEST_F(ConnectionTest, OpensTheDriveDatabaseThroughTheResolverAndCloses) {
  EXPECT_EQ(cn_->State(), adStateOpen);
  EXPECT_EQ(cn_->CursorLocation(), adUseClient);
  EXPECT_EQ(cn_->ConnectionString(), kConnectionText);
  EXPECT_EQ(Raised([&] { cn_->Open(kConnectionText); }).number(), kErrObjectOpen);

  cn_->Close();
  EXPECT_EQ(cn_->State(), adStateClosed);
  // Closing twice reports a closed object, while work on a closed connection, opening a recordset
  // included, reports an invalid connection.
  EXPECT_EQ(Raised([&] { cn_->Close(); }).number(), kErrObjectClosed);
  EXPECT_EQ(Raised([&] { cn_->Execute("delete from url"); }).number(), kErrConnectionInvalid);
  EXPECT_EQ(Raised([&] { cn_->BeginTrans(); }).number(), kErrConnectionInvalid);
  EXPECT_EQ(Raised([&] { Open("select * from projects"); }).number(), kErrConnectionInvalid);
}

TEST_F(ConnectionTest, DefaultResolverTurnsBackslashesIntoSlashes) {
  SetPathResolver(nullptr);
  // Only the text is converted here; nothing is opened under this path.
  EXPECT_EQ(ResolveDataPath("C:\\folivex\\flvx.mdb"), "C:/folivex/flvx.mdb");
  // A host path in the connection text opens as it is.
  Connection cn;
  cn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (dir_ / "flvx.mdb").string() +
          ";Persist Security Info=False");
  EXPECT_EQ(cn.State(), adStateOpen);
}

TEST_F(ConnectionTest, MissingOrForeignFileIsAProviderErrorAndNothingIsCreated) {
  const std::string missing = "C:\\folivex\\sub\\flvx.mdb";
  Connection cn;
  AutomationError e = Raised([&] {
    cn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missing +
            ";Persist Security Info=False");
  });
  EXPECT_EQ(e.number(), kErrProvider);
  EXPECT_EQ(e.description(), "Could not find file '" + missing + "'.");
  // SQLite creates a missing file when it is opened with the create flag, so a mistyped path could
  // leave an empty database behind. The resolved location is checked to make sure that it does
  // not.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sub" / "flvx.mdb"));
  EXPECT_EQ(cn.State(), adStateClosed);

  // sqlite3_open_v2 does not read the file's content by itself, so this error shows that Open
  // looks into the file before it reports success.
  std::ofstream(dir_ / "notes.mdb") << "this is no database, just some text in a file\n";
  e = Raised(
      [&] { cn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\folivex\\notes.mdb"); });
  EXPECT_EQ(e.number(), kErrProvider);
  EXPECT_EQ(e.description(), "Unrecognized database format 'C:\\folivex\\notes.mdb'.");
  EXPECT_EQ(cn.State(), adStateClosed);

  // The data source is the usable database here, so the error can only come from the provider
  // name.
  EXPECT_EQ(
      Raised([&] { cn.Open("Provider=SQLOLEDB;Data Source=C:\\folivex\\flvx.mdb"); }).number(),
      kErrProviderNotFound);
}

TEST_F(ConnectionTest, ALockedDatabaseIsWaitedForThenInUseAndACorruptOneKeepsItsMessage) {
  // Another program holds the database locked: it writes, with nobody allowed to read.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "flvx.mdb").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(Connection().BusyTimeout(), 5000) << "the default";
  Connection cn;
  cn.SetBusyTimeout(100);
  const auto start = std::chrono::steady_clock::now();
  AutomationError e = Raised([&] { cn.Open(kConnectionText); });
  // Only the lower bound is checked, since an upper bound would depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
      << "the lock is waited for";
  EXPECT_EQ(e.number(), kErrProvider);
  EXPECT_EQ(e.description(),
            "The database 'C:\\folivex\\flvx.mdb' is in use by another program. Try again when "
            "that program has closed it.");
  EXPECT_EQ(cn.State(), adStateClosed);

  // A lock let go while the connection waits: it opens.
  std::thread release([&] {
    // The 50 ms hold is far below the 5000 ms timeout, so Open meets the lock but has ample time
    // left to outlast it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  Connection patient;
  patient.SetBusyTimeout(5000);
  patient.Open(kConnectionText);
  // The thread uses the other handle, so it has to finish before that handle is closed below.
  release.join();
  EXPECT_EQ(patient.State(), adStateOpen);
  sqlite3_close_v2(other);

  // A damaged database (its first page kept, the rest overwritten) is no database in use.
  {
    // The input flag is needed along with the output flag, because opening for output alone would
    // truncate the file. The block closes the stream, and so flushes the damage, before the next
    // Open.
    std::fstream damaged(dir_ / "flvx.mdb", std::ios::in | std::ios::out | std::ios::binary);
    // The first 100 bytes are SQLite's file header. They stay, so the file still begins like a
    // database, while bytes 100 to 8099 are overwritten.
    damaged.seekp(100);
    const std::string junk(8000, '\x5a');
    damaged.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Connection again;
  again.SetBusyTimeout(100);
  e = Raised([&] { again.Open(kConnectionText); });
  EXPECT_EQ(e.description(), "Unrecognized database format 'C:\\folivex\\flvx.mdb'.");
  EXPECT_EQ(Raised([&] { again.SetBusyTimeout(-1); }).number(), kErrArguments);
}

// While another program holds a lock, a statement waits within the busy timeout and the
// wait hook is told before each pause (the program shows that it waits); a lock let go
// during the wait lets the statement through. A statement refused says whether a read or an
// update was refused.
TEST_F(ConnectionTest, AWaitIsToldAndARefusalSaysWhatWasRefused) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "flvx.mdb").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  cn_->SetBusyTimeout(5000);
  std::vector<int32_t> told;
  // The hook in force before is kept so that it can be put back at the end; the hooks set here
  // refer to local variables and must not outlive the test.
  const WaitHook before = SetWaitHook([&](int32_t waited) {
    told.push_back(waited);
    // Releasing the lock from inside the hook ties it to the third call instead of to the clock,
    // so exactly three calls are expected below.
    if (told.size() == 3) sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Writing refused to others until the third pause.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The table has no rows, so 0 means that the statement got through, not that it was refused.
  EXPECT_EQ(cn_->Execute("delete from word"), 0);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0], 0);
  // Two pauses may report the same number of milliseconds, so equal values pass.
  EXPECT_LE(told[1], told[2]);

  // Held on: the wait ends at the timeout, and the refusal names what was refused.
  SetWaitHook([&](int32_t waited) { told.push_back(waited); });
  // Nothing releases the lock this time, so the short timeout keeps the test quick.
  cn_->SetBusyTimeout(50);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  told.clear();
  AutomationError e = Raised([&] { Open("select * from word"); });
  EXPECT_EQ(e.number(), kErrProvider);
  EXPECT_EQ(e.description(), "Could not read; currently locked.");
  e = Raised([&] { cn_->Execute("delete from word"); });
  EXPECT_EQ(e.description(), "Could not update; currently locked.");
  EXPECT_FALSE(told.empty());
  EXPECT_EQ(told.front(), 0);

  // No wait at all: nothing to tell.
  cn_->SetBusyTimeout(0);
  told.clear();
  Raised([&] { Open("select * from word"); });
  EXPECT_TRUE(told.empty());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  // Put back before the local vector that the last hook writes to is destroyed.
  SetWaitHook(before);
}

TEST_F(ConnectionTest, ExecuteRunsDeleteStatementsAndReportsMissingTables) {
  AddEntry("word", 7, 0, "C:\\a.doc");
  AddEntry("word", 7, 1, "C:\\b.doc");
  AddEntry("word", 8, 0, "C:\\c.doc");
  // Two of the three rows have id 7, so one is left for the count below. A delete that matches
  // nothing returns 0 and raises no error.
  EXPECT_EQ(cn_->Execute("delete from word where id = 7"), 2);
  EXPECT_EQ(cn_->Execute("delete from autoCAD where id = 7"), 0);
  EXPECT_EQ(Open("select * from word")->RecordCount(), 1);

  AutomationError e = Raised([&] { cn_->Execute("delete from wordx where id = 7"); });
  EXPECT_EQ(e.number(), kErrNoSuchTable);
  EXPECT_EQ(e.description(),
            "The Microsoft Jet database engine cannot find the input table or query 'wordx'. "
            "Make sure it exists and that its name is spelled correctly.");
  EXPECT_EQ(Raised([&] { cn_->Execute("delete frm word"); }).number(), kErrSyntax);
}

TEST_F(ConnectionTest, RolledBackTransactionLeavesNothingAndCommitKeepsAll) {
  AddEntry("excel", 3, 0, "C:\\keep.xls");

  // BeginTrans returns the nesting level, so the first call gives 1 and a call inside an open
  // transaction gives 2.
  EXPECT_EQ(cn_->BeginTrans(), 1);
  auto projects = Open("select * from projects");
  projects->AddNew();
  projects->Fields("Name").SetValue("Rolled back");
  projects->Update();
  auto excel = Open("select * from excel where id = 3");
  excel->Delete();
  // The recordset has already deleted this row, so the statement finds nothing. Both ways of
  // writing run on cn_ and are undone by the one rollback.
  cn_->Execute("delete from excel where id = 3");
  cn_->RollbackTrans();

  // A second connection sees the file as it was.
  ConnectionPtr other = OpenConnection();
  EXPECT_EQ(Open("select * from projects", other)->RecordCount(), 0);
  EXPECT_EQ(Open("select * from excel where id = 3", other)->RecordCount(), 1);

  cn_->BeginTrans();
  EXPECT_EQ(cn_->BeginTrans(), 2);
  cn_->Execute("delete from excel where id = 3");
  cn_->RollbackTrans();  // the inner level only
  // Opened anew, because a recordset keeps the rows it holds and the earlier one still has the row
  // that was rolled back.
  projects = Open("select * from projects");
  projects->AddNew();
  projects->Fields("Name").SetValue("Committed");
  projects->Update();
  cn_->CommitTrans();
  EXPECT_EQ(Open("select * from projects", other)->RecordCount(), 1);
  // The row survives because its delete belonged to the inner level, which was rolled back, while
  // the outer level went on to commit the new project.
  EXPECT_EQ(Open("select * from excel", other)->RecordCount(), 1);

  EXPECT_EQ(Raised([&] { cn_->CommitTrans(); }).number(), kErrNoTransaction);
  EXPECT_EQ(Raised([&] { cn_->RollbackTrans(); }).number(), kErrNoTransaction);
  cn_->BeginTrans();
  // The refused Close leaves the connection open with its transaction, so the rollback and the
  // second Close below succeed.
  EXPECT_EQ(Raised([&] { cn_->Close(); }).number(), kErrCloseInTransaction);
  cn_->RollbackTrans();
  cn_->Close();
}

}  // namespace
}  // namespace plat::data::testing
