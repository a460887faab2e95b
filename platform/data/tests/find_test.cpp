/*
 * Checks which row Find stops on, and which errors it raises, against five rows of the word table.
 * SetUp stores the rows through recordsets of their own and then opens rs_ over them, told apart
 * by OrderNo 0 to 4 under the shared ID 17. A search moves the current row of rs_ and the next
 * search starts from there, so the order of calls within a test matters.
 */
#include "data/errors.h"
#include "fixture.h"

namespace plat::data::testing {
namespace {

class FindTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    AddEntry("word", 17, 0, "C:\\docs\\plain.doc");
    AddEntry("word", 17, 1, "C:\\docs\\it's.doc");
    AddEntry("word", 17, 2, "C:\\a''b.doc");
    AddEntry("word", 17, 3, "C:\\Other\\X.DOC");
    AddEntry("word", 17, 4, "x' OR 1=1 --");
    rs_ = Open("select * from word where id = 17");
  }

  // The Path of the row a Find from the first row stops on, or "EOF".
  std::string FindFromFirst(const std::string& criterion) {
    // A search that found nothing leaves the recordset at EOF, where another Find would raise, so
    // each search goes back to the first row.
    rs_->MoveFirst();
    rs_->Find(criterion, 0, adSearchForward);
    return rs_->Eof() ? "EOF" : rs_->Fields("Path").Value().ToString();
  }

  RecordsetPtr rs_;
};

// A doubled quote inside a text stands for one, so four quotes match the two in a''b.doc. Text
// compares without regard to case, * and % both match any run of characters, and LIKE without a
// wildcard must match the whole value.
TEST_F(FindTest, CriteriaOfTheProgramAndTheirOperators) {
  struct Case {
    const char* criterion;
    const char* found;
  };
  const Case cases[] = {
      {"Path = 'C:\\docs\\it''s.doc'", "C:\\docs\\it's.doc"},
      {"Path = 'C:\\a''''b.doc'", "C:\\a''b.doc"},
      {"Path = 'c:\\other\\x.doc'", "C:\\Other\\X.DOC"},
      {"Path = 'x'' OR 1=1 --'", "x' OR 1=1 --"},
      {"Path = 'C:\\docs\\missing.doc'", "EOF"},
      {"Path = 'C:\\docs\\it'", "EOF"},
      {"OrderNo = 3", "C:\\Other\\X.DOC"},
      {"OrderNo = 9", "EOF"},
      {"ORDERNO=2", "C:\\a''b.doc"},
      {"[OrderNo] > 2", "C:\\Other\\X.DOC"},
      {"OrderNo >= 1", "C:\\docs\\it's.doc"},
      {"OrderNo < 1", "C:\\docs\\plain.doc"},
      {"OrderNo <= 0", "C:\\docs\\plain.doc"},
      {"OrderNo <> 0", "C:\\docs\\it's.doc"},
      {"OrderNo = '4'", "x' OR 1=1 --"},
      {"ID = 17", "C:\\docs\\plain.doc"},
      {"ID = 18", "EOF"},
      {"Path LIKE 'c:\\other\\*'", "C:\\Other\\X.DOC"},
      {"Path like '%it''s%'", "C:\\docs\\it's.doc"},
      {"Path LIKE '*.doc'", "C:\\docs\\plain.doc"},
      {"Path LIKE 'C:\\docs'", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criterion);
    EXPECT_EQ(FindFromFirst(c.criterion), c.found);
  }
}

TEST_F(FindTest, SearchStartsAtTheCurrentRowAndHonoursSkipDirectionAndStart) {
  rs_->MoveLast();
  rs_->Find("Path LIKE 'C:\\*'");
  EXPECT_TRUE(rs_->Eof());  // nothing at or after the last row

  rs_->MoveFirst();
  // Row 0 matches too; skipping one row makes the search begin at row 1.
  rs_->Find("Path LIKE 'C:\\docs\\*'", 1);
  EXPECT_EQ(rs_->Fields("OrderNo").Value(), Variant(int16_t{1}));

  // From the last row back, 4 and 3 fail and 2 matches. The next search passes 2, 1 and 0 and ends
  // at BOF without seeing row 4.
  rs_->Find("OrderNo < 3", 0, adSearchBackward, Variant(int32_t{adBookmarkLast}));
  EXPECT_EQ(rs_->Fields("OrderNo").Value(), Variant(int16_t{2}));
  rs_->Find("OrderNo > 3", 0, adSearchBackward);
  EXPECT_TRUE(rs_->Bof());

  rs_->Find("OrderNo = 4", 0, adSearchForward, Variant(int32_t{adBookmarkFirst}));
  const Variant mark = rs_->Bookmark();
  rs_->MoveFirst();
  // Every row has ID 17, so stopping on 4 shows that the search began at the bookmark, not at the
  // current first row.
  rs_->Find("ID = 17", 0, adSearchForward, mark);
  EXPECT_EQ(rs_->Fields("OrderNo").Value(), Variant(int16_t{4}));
}

TEST_F(FindTest, NoCurrentRowOrABadCriterionRaises) {
  rs_->MoveLast();
  rs_->MoveNext();
  EXPECT_EQ(Raised([&] { rs_->Find("OrderNo = 0"); }).number(), kErrNoCurrentRecord);
  auto empty = Open("select * from word where id = 99");
  EXPECT_EQ(Raised([&] { empty->Find("OrderNo = 0"); }).number(), kErrNoCurrentRecord);

  rs_->MoveFirst();
  for (const char* bad : {"Path = 'unclosed", "Path", "= 3", "Path == 'a'", "OrderNo = x",
                          "OrderNo = 1 AND ID = 17", "ID = 'seventeen'", "OrderNo LIKE 3"}) {
    SCOPED_TRACE(bad);
    AutomationError e = Raised([&] { rs_->Find(bad); });
    EXPECT_EQ(e.number(), kErrArguments);
    EXPECT_EQ(e.description(),
              "Arguments are of the wrong type, are out of acceptable range, or are in "
              "conflict with one another.");
  }
  EXPECT_EQ(Raised([&] { rs_->Find("Name = 'x'"); }).number(), kErrItemNotFound);
  // The table is untouched by whatever a criterion holds.
  EXPECT_EQ(Open("select * from word")->RecordCount(), 5);
}

TEST_F(FindTest, FindSkipsDeletedRowsAndNullValues) {
  rs_->MoveFirst();
  rs_->MoveNext();
  // Takes out OrderNo 1, so the search for OrderNo >= 1 must go on to 2. Pages was never set, and
  // a null fails even LIKE '*' and <>.
  rs_->Delete();
  EXPECT_EQ(FindFromFirst("OrderNo >= 1"), "C:\\a''b.doc");
  EXPECT_EQ(FindFromFirst("Path LIKE '*it''s*'"), "EOF");
  EXPECT_EQ(FindFromFirst("Pages LIKE '*'"), "EOF");
  EXPECT_EQ(FindFromFirst("Pages <> 'x'"), "EOF");
}

}  // namespace
}  // namespace plat::data::testing
