// Shared set-up of the data tests: a fresh flvx.mdb made from the shipped schema in a
// temporary program folder "C:\folivex\" per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "automation/error.h"
#include "data/builder.h"
#include "data/connection.h"
#include "data/recordset.h"

namespace plat::data::testing {

inline constexpr const char* kConnectionText =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\folivex\\flvx.mdb;Persist Security "
    "Info=False";

// Runs `step` and returns the automation error it raises; a step that raises nothing fails
// the test.
inline AutomationError Raised(const std::function<void()>& step) {
  try {
    step();
  } catch (const AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return AutomationError(0, "", "");
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "flvx-data-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    BuildDatabaseFromFile(FLVX_SCHEMA_FILE, (dir_ / "flvx.mdb").string());
    // The drive path of the program folder lies in the test's own folder.
    previous_ = SetPathResolver([dir = dir_](const std::string& path) {
      const std::string drive = "C:\\folivex\\";
      if (path.compare(0, drive.size(), drive) != 0) return path;
      std::string rest = path.substr(drive.size());
      for (char& c : rest) {
        if (c == '\\') c = '/';
      }
      return (dir / rest).string();
    });
    cn_ = OpenConnection();
  }

  void TearDown() override {
    SetPathResolver(previous_);
    cn_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A connection opened as the program opens it: client-side cursor, then the text.
  static ConnectionPtr OpenConnection() {
    auto cn = std::make_shared<Connection>();
    cn->SetCursorLocation(adUseClient);
    cn->Open(kConnectionText, "", "");
    return cn;
  }

  // A recordset set up and opened as the program opens every recordset.
  RecordsetPtr Open(const std::string& source, ConnectionPtr cn = nullptr) {
    auto rs = std::make_shared<Recordset>();
    rs->SetCursorType(adOpenStatic);
    rs->SetCursorLocation(adUseClient);
    rs->SetLockType(adLockOptimistic);
    rs->SetSource(source);
    rs->SetActiveConnection(cn ? cn : cn_);
    rs->Open();
    return rs;
  }

  // Adds a file-table row through a recordset, as adding an entry does.
  void AddEntry(const std::string& table, int32_t projectId, int16_t orderNo,
                const std::string& path) {
    auto rs = Open("select * from " + table + " where id = " + std::to_string(projectId));
    rs->AddNew();
    rs->Fields("ID").SetValue(projectId);
    rs->Fields("OrderNo").SetValue(orderNo);
    rs->Fields("Path").SetValue(path);
    rs->Update();
    rs->Close();
  }

  std::filesystem::path dir_;
  PathResolver previous_;
  ConnectionPtr cn_;
};

}  // namespace plat::data::testing
