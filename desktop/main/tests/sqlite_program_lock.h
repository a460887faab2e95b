// The sqlite3 program holding a lock on a project database, as another program would, for
// the tests and previews of the main window.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "win/testing.h"

extern char** environ;

namespace flvx::testing {

// The sqlite3 program holding a lock on a database until Release: "IMMEDIATE" lets others
// read but not write, "EXCLUSIVE" lets them do neither.
class SqliteProgramLock {
 public:
  SqliteProgramLock(const std::filesystem::path& database, const std::string& kind) {
    int in[2];
    if (::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "sqlite3";
    file_ = database.string();
    std::string file = file_;
    char* argv[] = {program.data(), file.data(), nullptr};
    if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
    Send("BEGIN " + kind + ";\n");
    // Held once another connection is refused what the lock forbids.
    const std::string probe =
        kind == "EXCLUSIVE" ? "select count(*) from sqlite_master" : "begin immediate";
    for (int i = 0; i < 500 && pid_ != 0 && !held_; ++i) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      const int rc = sqlite3_exec(db, probe.c_str(), nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK && kind != "EXCLUSIVE") sqlite3_exec(db, "rollback", 0, 0, 0);
      sqlite3_close_v2(db);
      held_ = rc == SQLITE_BUSY;
      if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SqliteProgramLock() { Release(); }
  bool held() const { return held_; }
  // From an "IMMEDIATE" lock on, refuses readers too, as a program does that commits a change
  // while others still read: its commit waits for them, and no new reader gets in (the
  // engine's pending lock). Returns once a new reader is refused (false when none ever is).
  // The change is committed by Release.
  bool RefuseReaders() {
    Send("update projects set Name = Name;\nCOMMIT;\n");
    // A reader of a process of its own: a connection of this process would share the
    // process's own read lock and never be refused.
    const std::string probe = "sqlite3 -readonly '" + file_ +
                              "' 'select count(*) from sqlite_master' >/dev/null 2>&1; echo $?";
    for (int i = 0; i < 500 && pid_ != 0; ++i) {
      if (plat::CommandOutput(probe) != "0\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Release() {
    if (input_ >= 0) {
      Send("COMMIT;\n");
      ::close(input_);
      input_ = -1;
    }
    if (pid_ != 0) ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    held_ = false;
  }

 private:
  void Send(const std::string& text) {
    if (input_ >= 0 && ::write(input_, text.data(), text.size()) < 0) ::close(input_), input_ = -1;
  }
  std::string file_;
  pid_t pid_ = 0;
  int input_ = -1;
  bool held_ = false;
};

}  // namespace flvx::testing
