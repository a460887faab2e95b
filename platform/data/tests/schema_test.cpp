/*
 * Checks that a database built from the shipped schema has the expected empty tables and columns,
 * that the options table takes its first row, and that the builder leaves nothing behind when its
 * SQL fails. The first two tests use the database the fixture builds. The builder test makes a
 * folder and connection of its own, since it must see the folder before and after each build.
 */
#include <filesystem>
#include <stdexcept>

#include "data/errors.h"
#include "fixture.h"

namespace plat::data::testing {
namespace {

using SchemaTest = DataTest;

// One expected column; type is the ADO data type constant that Field::Type() must return.
struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t width;  // text width; 0 for a long text or a number
};

// The columns stand in table order, because the test compares them with the fields by ordinal.
struct TableSpec {
  const char* table;
  std::vector<ColumnSpec> columns;
};

// The entry tables all begin with ID, OrderNo and Path, so these three are written once and
// shared.
TEST_F(SchemaTest, ShippedDatabaseHasTheElevenEmptyTablesWithTheirColumns) {
  const ColumnSpec id{"ID", adInteger, 0};
  const ColumnSpec order{"OrderNo", adSmallInt, 0};
  const ColumnSpec path{"Path", adLongVarWChar, 0};
  const TableSpec tables[] = {
      {"projects",
       {{"ID", adInteger, 0},
        {"Name", adVarWChar, 50},
        {"Description", adLongVarWChar, 0},
        {"owner", adVarWChar, 50},
        {"TimeStamp", adVarWChar, 22}}},
      {"options",
       {{"Extentions", adVarWChar, 255},
        {"PDFfile", adVarWChar, 255},
        {"Overwrite", adSmallInt, 0},
        {"UNC", adSmallInt, 0},
        {"encrypt", adSmallInt, 0}}},
      {"word",
       {id,
        order,
        path,
        {"Landscape", adSmallInt, 0},
        {"Pages", adVarWChar, 255},
        {"Password", adVarWChar, 50},
        {"WritePassword", adVarWChar, 50}}},
      {"excel",
       {id,
        order,
        path,
        {"Worksheet", adVarWChar, 255},
        {"Range", adVarWChar, 255},
        {"FirstPageNo", adVarWChar, 6},
        {"Grid", adSmallInt, 0},
        {"Landscape", adSmallInt, 0},
        {"Password", adVarWChar, 50},
        {"WritePassword", adVarWChar, 50}}},
      {"powerpoint",
       {id,
        order,
        path,
        {"StartSlide", adVarWChar, 6},
        {"EndSlide", adVarWChar, 6},
        {"Landscape", adSmallInt, 0}}},
      {"textfile", {id, order, path}},
      {"imagefile", {id, order, path}},
      {"crystalrpt", {id, order, path}},
      {"accessrpt",
       {id, order, path, {"ReportName", adVarWChar, 255}, {"Password", adVarWChar, 50}}},
      {"autocad", {id, order, path, {"Layout", adVarWChar, 255}}},
      {"url", {id, order, path}},
  };
  for (const TableSpec& t : tables) {
    SCOPED_TRACE(t.table);
    auto rs = Open(std::string("select * from ") + t.table);
    EXPECT_EQ(rs->RecordCount(), 0);
    // A wrong count ends the test here, before the loop below could ask for a field that does not
    // exist.
    ASSERT_EQ(rs->Fields().Count(), static_cast<int32_t>(t.columns.size()));
    for (size_t i = 0; i < t.columns.size(); ++i) {
      Field f = rs->Fields(static_cast<int32_t>(i));
      EXPECT_EQ(f.Name(), t.columns[i].name);
      EXPECT_EQ(f.Type(), t.columns[i].type) << t.columns[i].name;
      // Only adVarWChar columns have a meaningful width, so the 0 given for the others is never
      // compared.
      if (t.columns[i].type == adVarWChar) {
        EXPECT_EQ(f.DefinedSize(), t.columns[i].width) << t.columns[i].name;
      }
    }
  }
}

// The options table ships without a row, so the first save has to add one instead of editing.
// Extentions is left unset and must read as null.
TEST_F(SchemaTest, TheFirstOptionsSaveAddsTheRow) {
  auto rs = Open("select * from options");
  ASSERT_TRUE(rs->Eof());
  rs->AddNew();
  rs->Fields("Overwrite").SetValue(int16_t{1});
  rs->Fields("PDFfile").SetValue(".pdf");
  rs->Fields("UNC").SetValue(int16_t{0});
  rs->Fields("encrypt").SetValue(int16_t{1});
  rs->Update();
  auto again = Open("select * from options");
  ASSERT_EQ(again->RecordCount(), 1);
  EXPECT_TRUE(again->Fields("Extentions").Value().IsNull());
  EXPECT_EQ(again->Fields("PDFfile").Value(), Variant(".pdf"));
  EXPECT_EQ(again->Fields("encrypt").Value(), Variant(int16_t{1}));
}

TEST(DatabaseBuilderTest, FailingSqlLeavesNoFile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "flvx-mkdb-XXXXXX").string();
  // mkdtemp replaces the X's in pattern with the name of the folder it made, so pattern must be
  // writable and is the real path only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string out = (dir / "flvx.mdb").string();
  // The first statement is valid and the second breaks off, so a build that fails halfway must
  // remove what it had already made, including any working file in the folder.
  EXPECT_THROW(BuildDatabase("CREATE TABLE a (x INTEGER); CREATE TABLE oops (", out),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  BuildDatabase("CREATE TABLE a (x INTEGER);", out);
  BuildDatabase("CREATE TABLE b (y INTEGER);", out);  // replaces the earlier file
  Connection cn;
  cn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + out);
  // The connection lives on the stack, so the deleter does nothing; the default one would delete
  // it. cn is declared first and so outlives both the pointer and the recordset.
  auto cnp = std::shared_ptr<Connection>(&cn, [](Connection*) {});
  Recordset rs;
  rs.Open("b", cnp);
  EXPECT_EQ(rs.Fields(0).Name(), "y");
  // Table a came from the earlier build, so its absence shows that the file was replaced, not
  // added to.
  EXPECT_EQ(Raised([&] { cn.Execute("delete from a"); }).number(), kErrNoSuchTable);
  // The recordset and then the connection are closed before their file is removed.
  rs.Close();
  cn.Close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plat::data::testing
