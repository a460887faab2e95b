/*
 * Exercises the life of a recordset against a fresh database per test: opening, moving, reading
 * and setting fields, storing, cancelling and deleting. Edits are held on the recordset until
 * Update, or a move off the row, writes them. The tests therefore often open a second recordset on
 * the same table, which shows what was really stored and not what the first one still holds.
 * Failures are caught with Raised and compared by error number, and by the full description where
 * the text matters.
 */
#include "data/errors.h"
#include "fixture.h"

namespace plat::data::testing {
namespace {

using RecordsetTest = DataTest;

// Adds a project row as the new-project dialog does and returns the ID read right after.
int32_t AddProject(Recordset& rs, const std::string& name) {
  rs.AddNew();
  rs.Fields("Name").SetValue(name);
  rs.Fields("owner").SetValue("jdoe");
  // This text is 22 characters long, which is exactly the width of the TimeStamp column.
  rs.Fields("TimeStamp").SetValue("01/02/2024 03:04:05 pm");
  rs.Update();
  // Update leaves the new row current, so the ID the database gave it can be read without a new
  // query.
  return rs.Fields("ID").Value().ToLong();
}

// Three projects are added and the second is deleted before the third. The third ID must still be
// greater than the second, so an ID freed by a delete does not come back and cannot tie a new
// project to entries stored under the old number.
TEST_F(RecordsetTest, NewProjectIdIsReadableRightAfterUpdateAndNeverReused) {
  auto rs = Open("select * from projects");
  EXPECT_TRUE(rs->Bof());
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->CursorType(), adOpenStatic);

  const int32_t first = AddProject(*rs, "Enter a Unique Project Name Here");
  EXPECT_GT(first, 0);
  EXPECT_EQ(rs->Fields("id").Value().Type(), VarType::Long);
  EXPECT_TRUE(rs->Fields("Description").Value().IsNull());
  EXPECT_EQ(rs->Fields("owner").Value(), Variant("jdoe"));
  EXPECT_FALSE(rs->Eof());
  EXPECT_EQ(rs->EditMode(), adEditNone);

  // The row is edited further, as the dialog names a row still carrying the placeholder.
  rs->Fields("Name").SetValue("Project ID " + std::to_string(first));
  rs->Update();
  const int32_t second = AddProject(*rs, "Second");
  EXPECT_GT(second, first);
  EXPECT_EQ(rs->RecordCount(), 2);

  // The second project is still the current row after AddProject, so this removes the row with the
  // highest ID. Taking the highest remaining ID plus one would hand out the same number again.
  rs->Delete();
  const int32_t third = AddProject(*rs, "Third");
  EXPECT_GT(third, second);

  auto again = Open("select * from projects");
  ASSERT_EQ(again->RecordCount(), 2);
  EXPECT_EQ(again->Fields("ID").Value(), Variant(first));
  EXPECT_EQ(again->Fields("Name").Value(), Variant("Project ID " + std::to_string(first)));
  again->MoveNext();
  EXPECT_EQ(again->Fields("ID").Value(), Variant(third));
}

// Each source is opened right after the same three entries were stored, so the counts follow from
// them: excel has two rows, of which one has ID 4. Table names match without regard to case, and a
// bare table name opens the whole table.
TEST_F(RecordsetTest, EveryStatementOfTheProgramOpensWithAnExactCount) {
  AddEntry("excel", 4, 0, "C:\\a.xls");
  AddEntry("excel", 5, 0, "C:\\b.xls");
  AddEntry("autocad", 4, 1, "C:\\c.dwg");
  struct Case {
    std::string source;
    int32_t count;
  };
  const Case cases[] = {
      {"select * from projects", 0},
      {"select * from options", 0},
      {"select * from excel", 2},
      {"select * from excel where id = 4", 1},
      {"select * from word where id = 4", 0},
      {"select * from autocad where id = 4", 1},
      {"select * from autoCAD where id = 4", 1},
      {"select * from url where id = 4", 0},
      {"excel", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto rs = Open(c.source);
    EXPECT_EQ(rs->State(), adStateOpen);
    EXPECT_EQ(rs->RecordCount(), c.count);
    // An empty result is at BOF and EOF at once; one with rows starts on its first row, at
    // neither.
    EXPECT_EQ(rs->Bof(), c.count == 0);
    EXPECT_EQ(rs->Eof(), c.count == 0);
  }

  // The table is called powerpoint, so the plural names nothing, and the error repeats the name as
  // it was given.
  AutomationError e = Raised([&] { Open("select * from powerpoints where id = 4"); });
  EXPECT_EQ(e.number(), kErrNoSuchTable);
  EXPECT_EQ(e.description(),
            "The Microsoft Jet database engine cannot find the input table or query "
            "'powerpoints'. Make sure it exists and that its name is spelled correctly.");
}

// One project's entries are spread over several tables, and OrderNo alone holds their common
// sequence: 0 in textfile, 1 in word, 2 in imagefile. The word row of project 10 must not appear
// under project 9. Values come back in the column's own type, a 32-bit ID and a 16-bit OrderNo.
TEST_F(RecordsetTest, EntriesKeepTheirOrderAcrossTablesWithTheirValueTypes) {
  AddEntry("textfile", 9, 0, "C:\\notes.txt");
  AddEntry("word", 9, 1, "C:\\report.doc");
  AddEntry("imagefile", 9, 2, "C:\\photo.jpg");
  AddEntry("word", 10, 0, "C:\\other.doc");

  auto word = Open("select * from word where id = 9");
  ASSERT_EQ(word->RecordCount(), 1);
  EXPECT_EQ(word->Fields("ID").Value(), Variant(int32_t{9}));
  EXPECT_EQ(word->Fields("OrderNo").Value(), Variant(int16_t{1}));
  EXPECT_EQ(word->Fields("Path").Value(), Variant("C:\\report.doc"));
  EXPECT_EQ(Open("select * from textfile where id = 9")->Fields("OrderNo").Value(),
            Variant(int16_t{0}));
  EXPECT_EQ(Open("select * from imagefile where id = 9")->Fields("OrderNo").Value(),
            Variant(int16_t{2}));

  // An option tab's save: a flag becomes -1, texts as typed, digits in a text column.
  word->Fields("Landscape").SetValue(true);
  word->Fields("Pages").SetValue("1,3-5");
  word->Update();
  auto ppt = Open("select * from powerpoint where id = 9");
  ppt->AddNew();
  // StartSlide is a text column, so the number -1 is converted and reads back as the text "-1".
  ppt->Fields("StartSlide").SetValue(int16_t{-1});
  ppt->Update();
  EXPECT_EQ(ppt->Fields("StartSlide").Value(), Variant("-1"));

  // Opened again so that the values come from the database and not from the recordset that set
  // them.
  word = Open("select * from word where id = 9");
  EXPECT_EQ(word->Fields("Landscape").Value(), Variant(int16_t{-1}));
  EXPECT_EQ(word->Fields("Pages").Value(), Variant("1,3-5"));
}

// AddEntry sets ID, OrderNo and Path only, so the other columns of the row start as null, not as
// zero or an empty text.
TEST_F(RecordsetTest, ColumnsThatHoldNoValueReadAsNull) {
  AddEntry("excel", 1, 0, "C:\\book.xls");
  auto rs = Open("select * from excel where id = 1");
  for (const char* column :
       {"Worksheet", "Range", "FirstPageNo", "Grid", "Landscape", "Password", "WritePassword"}) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(rs->Fields(column).Value().IsNull());
  }
  // A real value is stored first, so that the null has something to replace. A default-constructed
  // Variant is stored as null, just like Variant::Null().
  rs->Fields("Password").SetValue("secret");
  rs->Update();
  rs->Fields("Password").SetValue(Variant::Null());
  rs->Fields("Worksheet").SetValue(Variant());
  rs->Update();
  auto again = Open("select * from excel");
  EXPECT_TRUE(again->Fields("Password").Value().IsNull());
  EXPECT_TRUE(again->Fields("Worksheet").Value().IsNull());
}

// Names match without regard to case, while Name() gives the column's own spelling. Ordinals start
// at 0, so the five columns are 0 to 4 and Fields(5) raises the same error as an unknown name.
TEST_F(RecordsetTest, FieldsByNameOrOrdinalAndTheirErrors) {
  AddEntry("accessrpt", 2, 0, "C:\\db.mdb");
  auto rs = Open("select * from accessrpt");
  ASSERT_EQ(rs->Fields().Count(), 5);
  EXPECT_EQ(rs->Fields(3).Name(), "ReportName");
  EXPECT_EQ(rs->Fields(3).DefinedSize(), 255);
  EXPECT_EQ(rs->Fields("PASSWORD").Name(), "Password");
  EXPECT_EQ(rs->Fields("password").DefinedSize(), 50);
  EXPECT_EQ(rs->Fields("path").Value(), rs->Fields(2).Value());

  EXPECT_EQ(Raised([&] { rs->Fields("Layout"); }).number(), kErrItemNotFound);
  EXPECT_EQ(Raised([&] { rs->Fields(5); }).number(), kErrItemNotFound);
  // A text that is no number is refused as soon as it is set, unlike a text that is too long,
  // which is refused at Update.
  EXPECT_EQ(Raised([&] { rs->Fields("OrderNo").SetValue("three"); }).number(), kErrMultipleStep);
  // There is one row, so this moves to EOF, where a value can be neither read nor set. Once the
  // recordset is closed, even looking up the field raises.
  rs->MoveNext();
  AutomationError e = Raised([&] { rs->Fields("Path").Value(); });
  EXPECT_EQ(e.number(), kErrNoCurrentRecord);
  EXPECT_EQ(e.description(),
            "Either BOF or EOF is True, or the current record has been deleted. Requested "
            "operation requires a current record.");
  EXPECT_EQ(Raised([&] { rs->Fields("Path").SetValue("x"); }).number(), kErrNoCurrentRecord);
  rs->Close();
  EXPECT_EQ(rs->State(), adStateClosed);
  e = Raised([&] { rs->Fields("Path"); });
  EXPECT_EQ(e.number(), kErrObjectClosed);
  EXPECT_EQ(e.description(), "Operation is not allowed when the object is closed.");
  EXPECT_EQ(Raised([&] { rs->RecordCount(); }).number(), kErrObjectClosed);
  EXPECT_EQ(Raised([&] { rs->MoveFirst(); }).number(), kErrObjectClosed);
}

// One step past either end is allowed and sets EOF or BOF; the next step in the same direction
// raises. An empty recordset is already past both ends, so its first move raises.
TEST_F(RecordsetTest, MovingPastTheEndsRaisesAndEmptyRecordsetsHaveNoFirstRow) {
  auto empty = Open("select * from url");
  EXPECT_EQ(Raised([&] { empty->MoveFirst(); }).number(), kErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { empty->MoveLast(); }).number(), kErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { empty->MoveNext(); }).number(), kErrNoCurrentRecord);

  AddEntry("url", 1, 0, "http://a");
  AddEntry("url", 1, 1, "http://b");
  auto rs = Open("select * from url");
  rs->MoveLast();
  EXPECT_EQ(rs->Fields("Path").Value(), Variant("http://b"));
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_FALSE(rs->Bof());
  EXPECT_EQ(Raised([&] { rs->MoveNext(); }).number(), kErrNoCurrentRecord);
  // From EOF the first step back lands on the last row, b, and the second on a.
  rs->MovePrevious();
  rs->MovePrevious();
  EXPECT_EQ(rs->Fields("Path").Value(), Variant("http://a"));
  rs->MovePrevious();
  EXPECT_TRUE(rs->Bof());
  EXPECT_EQ(Raised([&] { rs->MovePrevious(); }).number(), kErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { rs->Bookmark(); }).number(), kErrNoCurrentRecord);
}

TEST_F(RecordsetTest, BookmarkPutsTheRecordsetBackOnItsRow) {
  for (int16_t i = 0; i < 3; ++i)
    AddEntry("crystalrpt", 1, i, "C:\\r" + std::to_string(i) + ".rpt");
  auto rs = Open("select * from crystalrpt");
  rs->MoveNext();
  const Variant mark = rs->Bookmark();
  // The recordset is taken to EOF before the bookmark is set, so going back must work without a
  // current row.
  rs->MoveLast();
  rs->MoveNext();
  rs->SetBookmark(mark);
  EXPECT_EQ(rs->Fields("Path").Value(), Variant("C:\\r1.rpt"));
  // A number that marks no row and a value of the wrong type give the same error.
  EXPECT_EQ(Raised([&] { rs->SetBookmark(Variant(99.0)); }).number(), kErrArguments);
  EXPECT_EQ(Raised([&] { rs->SetBookmark(Variant("x")); }).number(), kErrArguments);
}

TEST_F(RecordsetTest, FailedUpdateLeavesTheStoredRowAsItWas) {
  auto rs = Open("select * from projects");
  AddProject(*rs, "Before");
  // One character more than the 50 that Name holds. Setting it succeeds; the width is checked at
  // Update.
  const std::string tooLong(51, 'n');
  rs->Fields("Name").SetValue(tooLong);
  // This value would fit, but a failed Update stores none of the row's changes, so the stored
  // owner stays jdoe.
  rs->Fields("owner").SetValue("someone else");
  AutomationError e = Raised([&] { rs->Update(); });
  EXPECT_EQ(e.number(), kErrMultipleStep);
  EXPECT_EQ(e.description(),
            "The field is too small to accept the amount of data you attempted to add. Try "
            "inserting or pasting less data.");
  // The edit stays pending on the recordset; the file keeps the stored row.
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  EXPECT_EQ(rs->Fields("Name").Value(), Variant(tooLong));
  auto stored = Open("select * from projects");
  EXPECT_EQ(stored->Fields("Name").Value(), Variant("Before"));
  EXPECT_EQ(stored->Fields("owner").Value(), Variant("jdoe"));
  rs->CancelUpdate();
  EXPECT_EQ(rs->Fields("Name").Value(), Variant("Before"));

  // Widths count characters, not bytes: fifty accented letters fit.
  std::string fifty;
  // Each letter takes two bytes in UTF-8, so the text is 100 bytes but 50 characters long.
  for (int i = 0; i < 50; ++i)
    fifty += "\xC3\xA9";
  rs->Fields("Name").SetValue(fifty);
  rs->Update();
  EXPECT_EQ(Open("select * from projects")->Fields("Name").Value(), Variant(fifty));

  // A new row that fails is not stored, and cancelling goes back to the previous row.
  rs->AddNew();
  // TimeStamp holds 22 characters, so 23 make the new row fail.
  rs->Fields("TimeStamp").SetValue(std::string(23, '0'));
  EXPECT_EQ(Raised([&] { rs->Update(); }).number(), kErrMultipleStep);
  rs->CancelUpdate();
  EXPECT_EQ(rs->Fields("Name").Value(), Variant(fifty));
  EXPECT_EQ(Open("select * from projects")->RecordCount(), 1);
}

TEST_F(RecordsetTest, NotNullViolationIsRefusedAndNothingIsStored) {
  // The table is made here because the test needs a column that refuses null.
  cn_->Execute("CREATE TABLE required (Code VARCHAR(5) NOT NULL, Note VARCHAR(10))");
  auto rs = Open("select * from required");
  rs->AddNew();
  rs->Fields("Note").SetValue("no code");
  AutomationError e = Raised([&] { rs->Update(); });
  EXPECT_EQ(e.number(), kErrProvider);
  EXPECT_EQ(e.description(),
            "The field 'required.Code' cannot contain a Null value because the Required "
            "property for this field is set to True. Enter a value in this field.");
  // The failed row is still being added, so supplying Code and calling Update again stores that
  // same row, and the table ends with one row, not two.
  EXPECT_EQ(rs->EditMode(), adEditAdd);
  rs->Fields("Code").SetValue("A1");
  rs->Update();
  EXPECT_EQ(Open("select * from required")->RecordCount(), 1);
}

// The second of two equal rows is changed and the first deleted. If rows were found by their
// values, either step could hit the wrong row or both.
TEST_F(RecordsetTest, RowsAreChangedAndDeletedByTheirOwnIdentityOnly) {
  // Two rows with the same values: the file tables have no key.
  AddEntry("textfile", 6, 0, "C:\\same.txt");
  AddEntry("textfile", 6, 0, "C:\\same.txt");
  AddEntry("textfile", 6, 1, "C:\\next.txt");

  auto rs = Open("select * from textfile where id = 6");
  rs->MoveNext();
  rs->Fields("OrderNo").SetValue(int16_t{5});
  rs->Update();
  rs->MoveFirst();
  rs->Delete();
  // The deleted row stays the current position but has no values to read, and it no longer counts.
  // EOF is still false, and MoveNext goes on to the changed row.
  EXPECT_EQ(Raised([&] { rs->Fields("Path").Value(); }).number(), kErrNoCurrentRecord);
  EXPECT_FALSE(rs->Eof());
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->MoveNext();
  EXPECT_EQ(rs->Fields("OrderNo").Value(), Variant(int16_t{5}));

  auto stored = Open("select * from textfile where id = 6");
  ASSERT_EQ(stored->RecordCount(), 2);
  EXPECT_EQ(stored->Fields("Path").Value(), Variant("C:\\same.txt"));
  EXPECT_EQ(stored->Fields("OrderNo").Value(), Variant(int16_t{5}));

  // A row removed behind the recordset's back cannot be changed any more.
  cn_->Execute("delete from textfile where id = 6");
  // Setting the field still works on the row held by the recordset; only Update finds that the
  // stored row is gone.
  stored->Fields("OrderNo").SetValue(int16_t{0});
  EXPECT_EQ(Raised([&] { stored->Update(); }).number(), kErrRowNotFound);
}

TEST_F(RecordsetTest, MovingOffAnEditedRowStoresIt) {
  AddEntry("autocad", 1, 0, "C:\\a.dwg");
  AddEntry("autocad", 1, 1, "C:\\b.dwg");
  auto rs = Open("select * from autocad");
  rs->Fields("Layout").SetValue("Model");
  // No Update is called; the move itself writes the pending Layout.
  rs->MoveNext();
  EXPECT_EQ(Open("select * from autocad")->Fields("Layout").Value(), Variant("Model"));
}

TEST_F(RecordsetTest, ReadOnlyRecordsetsRefuseChanges) {
  AddEntry("word", 1, 0, "C:\\a.doc");
  Recordset rs;
  rs.Open("select * from word", cn_, adOpenStatic, adLockReadOnly);
  EXPECT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(Raised([&] { rs.AddNew(); }).number(), kErrNoUpdate);
  EXPECT_EQ(Raised([&] { rs.Fields("Path").SetValue("b"); }).number(), kErrNoUpdate);
  EXPECT_EQ(Raised([&] { rs.Delete(); }).number(), kErrNoUpdate);
  // The lock type is fixed while the recordset is open, so a read-only one cannot be made writable
  // in place.
  EXPECT_EQ(Raised([&] { rs.SetLockType(adLockOptimistic); }).number(), kErrObjectOpen);

  // A server-side forward-only cursor does not know its count and cannot go back.
  Recordset server;
  server.SetCursorLocation(adUseServer);
  server.Open("word", cn_, adOpenForwardOnly, adLockReadOnly, adCmdTable);
  // -1 stands for an unknown count, so callers must not take it as a number of rows.
  EXPECT_EQ(server.RecordCount(), -1);
  EXPECT_EQ(Raised([&] { server.MovePrevious(); }).number(), kErrFetchBackward);
}

}  // namespace
}  // namespace plat::data::testing
