// Helper processes: the programs the platform and its stand-ins start for a caller (our own
// programs of the System folder, Ghostscript, the office, Chromium). A helper never holds the
// caller's descriptors and never outlives it:
//
// - it starts with stdin, stdout and stderr on /dev/null (or a log of ours) and no other
//   descriptor of the caller;
// - it leads a process group of its own, and its leader gets SIGKILL when the caller ends
//   (`PR_SET_PDEATHSIG`, set from a thread that lives as long as the caller);
// - the group is recorded in the root (`<root>/helpers/<group id>`: the owner's process id
//   and start time, the leader's start time), and every start of a helper first ends the
//   recorded groups whose owner is gone (what the leader left behind when it was killed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::detail {

// The start time of a process (clock ticks since boot); 0 when it is gone or a zombie.
uint64_t ProcessStartTicks(pid_t pid);

// A helper started by a helper (the spooler program a Notepad print starts) must outlive its
// parent but not the caller: it carries the caller in FOLIVEX_HELPER_OWNER ("<pid> <start>"),
// gets no parent-death signal, is recorded for that owner, and ends itself when the owner
// goes (`EndWithOwner`, called first thing by each of our programs).
void EndWithOwner();

// The owner tag ("<pid>.<start>", as detail::OwnerTag gives it) of the caller this process
// serves: FOLIVEX_HELPER_OWNER's when it is a helper, else its own. What a helper leaves for
// a program that ends with that caller (a print job for the spooler program) names it.
std::string ServedOwnerTag();

// How long a process has run (zero when it is gone).
std::chrono::milliseconds ProcessAge(pid_t pid);

// Starts `argv` (a host path first, no PATH search) with `env` as its environment, its standard
// descriptors on /dev/null and none of the caller's others. `tied`: in a group of its own, tied
// to this process and recorded in the root. The process id, or -1 with `error` set to the
// reason (errno of the failed exec).
// `passFd`, when not -1, is handed to the helper as its descriptor 3 (the private argument
// text of our programs).
pid_t StartHelper(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  bool tied, int* error = nullptr, int passFd = -1);

// Records a group that a helper leads (its leader's id), owned by this process, in the current
// root; `ForgetHelperGroup` drops the record once the owner has ended the group itself.
void RecordHelperGroup(pid_t leader);
void ForgetHelperGroup(pid_t leader);

// Ends every recorded group of the current root whose owner is gone (each member that started
// no earlier than its leader) and drops the records of groups that have no member left. The
// number of processes ended.
int SweepHelperGroups();

// Helpers kept running between calls (warm offices) are ended by their owner at exit; test
// support ends them after each test through these.
void AddKeptHelperShutdown(std::function<void()> end);
void EndKeptHelpers();

// The live processes descended from this one (zombies left out).
std::vector<pid_t> LiveDescendants();

// A process's command line, its arguments joined by blanks ("" when it is gone).
std::string ProcessCommandLine(pid_t pid);

}  // namespace plat::detail
