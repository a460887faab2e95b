// The main window's start on a project of 10,000 entries spread over the nine file tables, as
// the user waits for it: the start-up routine (splash window), the window and its controls
// (the Internet Transfer control among them), the load, the window shown, up to the first
// paint of the file list; against reading the same rows with SQLite itself. In one run,
// offscreen, in a temporary platform root set up as the main job sets up its root (every
// server registered). Prints both times (median of the rounds) and their ratio.
//
//   folivex-main-load-bench [entries] [rounds]      (defaults: 10000 entries, 7 rounds)
#include <sqlite3.h>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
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
#include "frm_splash.h"
#include "module1.h"
#include "setup.h"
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

// Notes the first paint of a widget.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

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
  // The root as the main job sets it up: the library and every stand-in registered, the
  // Internet Transfer control among them.
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error,
                             plat::setup::ReadServerList(FOLIVEX_SERVER_LIST))) {
    std::fprintf(stderr, "setup: %s\n", error.c_str());
    return 1;
  }
  plat::data::SetPathResolver(
      [](const std::string& path) { return plat::ResolvePath(path).string(); });
  const fs::path folder = plat::ResolvePath(kAppFolder);
  fs::create_directories(folder);
  fs::copy_file(FLVX_CONF_FILE, folder / "flvx.conf");
  const fs::path database = folder / "flvx.mdb";
  MakeDatabase(database, entries);

  std::vector<double> loads, bares, windows;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    const size_t values = ReadBare(database);
    bares.push_back(Millis(Clock::now() - t0));

    // The start as the program makes it: Main shows the splash window, then creates the
    // main window, which loads and shows itself; the time ends when the list has been
    // painted.
    std::unique_ptr<flvx::frmMain> window;
    PaintWatch watch;
    Clock::time_point made;
    t0 = Clock::now();
    flvx::Main([&] {
      flvx::frmMain::Startup startup;
      startup.AppPath = [] { return std::string(kAppFolder); };
      window = std::make_unique<flvx::frmMain>(std::move(startup));
      made = Clock::now();
      window->List1->viewport()->installEventFilter(&watch);
      window->LoadAndShow();
    });
    while (!watch.painted && Clock::now() - t0 < std::chrono::seconds(30))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    loads.push_back(Millis(Clock::now() - t0));
    windows.push_back(Millis(made - t0));
    if (!watch.painted || window->List1->count() != entries || window->List1->currentRow() != 0 ||
        !window->Inet1 || values == 0) {
      std::fprintf(stderr, "the start did not show the project: %d rows%s%s\n",
                   window->List1->count(), watch.painted ? "" : ", not painted",
                   window->Inet1 ? "" : ", no Internet Transfer control");
      return 1;
    }
    window->List1->viewport()->removeEventFilter(&watch);
    window->close();
    window.reset();
    flvx::UnloadSplash();
    QCoreApplication::processEvents();
  }
  const double load = Median(loads), bare = Median(bares);
  std::printf("entries %d, rounds %d\n", entries, rounds);
  std::printf("start to the first painted list:     %8.1f ms\n", load);
  std::printf("  of which splash and window made:   %8.1f ms\n", Median(windows));
  std::printf("same rows with SQLite alone:         %8.1f ms\n", bare);
  std::printf("ratio load / SQLite:                 %8.2f\n", load / bare);
  return 0;
}
