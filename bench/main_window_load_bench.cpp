// The main window's load of a project of 10,000 entries spread over the nine file tables,
// to the selection of its first entry, against reading the same rows with SQLite itself,
// in one run, offscreen, in a temporary platform root. Prints both times (median of the
// rounds) and their ratio.
//
//   folivex-main-load-bench [entries] [rounds]      (defaults: 10000 entries, 7 rounds)
#include <sqlite3.h>

#include <QApplication>
#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/builder.h"
#include "data/connection.h"
#include "frm_main.h"
#include "module1.h"
#include "toolkit.h"
#include "win/path.h"
#include "win/testing.h"
#include "win/ui.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kAppFolder[] = "C:\\Program Files\\Folivex";
constexpr const char* kTables[] = {"excel",      "word",      "powerpoint", "textfile", "imagefile",
                                   "crystalrpt", "accessrpt", "autocad",    "url"};
constexpr const char* kExtensions[] = {"xls", "doc", "ppt", "txt", "png", "rpt", "mdb", "dwg", ""};

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Project 1 holds `entries` rows, entry i in table i % 9 with OrderNo i; project 2 a few.
void MakeDatabase(const fs::path& file, int entries) {
  std::ifstream in(FLVX_SCHEMA_FILE);
  std::stringstream schema;
  schema << in.rdbuf();
  plat::data::BuildDatabase(schema.str(), file.string());
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "begin; insert into projects (Name) values ('Large');"
                     "insert into projects (Name) values ('Other');"
                     "insert into options values ('log', 'all.pdf', 0, 0, 0);",
                     nullptr, nullptr, nullptr),
        db);
  for (int project = 1; project <= 2; ++project) {
    const int n = project == 1 ? entries : 90;
    for (int i = 0; i < n; ++i) {
      const int t = i % 9;
      const std::string path = t == 8 ? "http://www.example.org/page" + std::to_string(i)
                                      : "C:\\Documents\\Project folder\\entry " +
                                            std::to_string(i) + "." + kExtensions[t];
      const std::string sql =
          std::string("insert into ") + kTables[t] + " (ID, OrderNo, Path) values (?, ?, ?)";
      sqlite3_stmt* st = nullptr;
      Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
      sqlite3_bind_int(st, 1, project);
      sqlite3_bind_int(st, 2, i);
      sqlite3_bind_text(st, 3, path.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(st), db);
      sqlite3_finalize(st);
    }
  }
  Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The same rows read with SQLite alone: the projects, the options and every file row of
// project 1, each column's value kept as text.
size_t ReadBare(const fs::path& file) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  std::vector<std::string> values;
  auto read = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(st);
  };
  read("select * from projects");
  read("select * from options");
  for (const char* t : kTables)
    read(std::string("select * from ") + t + " where id = 1");
  sqlite3_close(db);
  return values.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  int qtArgc = 1;
  char name[] = "folivex-main-load-bench";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);

  plat::ScopedTestRoot root;
  plat::RecordingUi ui;
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  const fs::path folder = plat::ResolvePath(kAppFolder);
  fs::create_directories(folder);
  fs::copy_file(FLVX_CONF_FILE, folder / "flvx.conf");
  const fs::path database = folder / "flvx.mdb";
  MakeDatabase(database, entries);

  std::vector<double> loads, bares;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    const size_t values = ReadBare(database);
    bares.push_back(Millis(Clock::now() - t0));

    flvx::frmMain::Startup startup;
    startup.AppPath = [] { return std::string(kAppFolder); };
    auto window = std::make_unique<flvx::frmMain>(std::move(startup));
    t0 = Clock::now();
    window->Form_Load();
    loads.push_back(Millis(Clock::now() - t0));
    if (window->List1->count() != entries || window->List1->currentRow() != 0 || values == 0) {
      std::fprintf(stderr, "the load did not show the project: %d rows\n", window->List1->count());
      return 1;
    }
    window->close();
    window.reset();
  }
  const double load = Median(loads), bare = Median(bares);
  std::printf("entries %d, rounds %d\n", entries, rounds);
  std::printf("main window load to first selection: %8.1f ms\n", load);
  std::printf("same rows with SQLite alone:         %8.1f ms\n", bare);
  std::printf("ratio load / SQLite:                 %8.2f\n", load / bare);
  return 0;
}
