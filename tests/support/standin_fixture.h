// A stand-in powershell.exe set up for one test: its own folder first in PATH, its answer scripted,
// and what it saw read back.
#pragma once

#include <string>
#include <vector>

#include "support/env.h"
#include "support/temp_dir.h"

namespace orvel::test {

class StandIn {
 public:
  StandIn();

  // The folder put first in PATH, and the stand-in in it.
  const std::string& dir() const { return dir_; }
  std::string exe() const;
  // Puts another copy of the stand-in into `folder` (created if needed); gives its path.
  static std::string copyInto(const std::string& folder);

  // What the next run prints to standard output and the code it exits with.
  void answer(const std::string& out, int exitCode);
  // That many bytes to standard error and standard output, in turns.
  void noise(std::size_t bytes);

  // Whole runs of the real program, scripted by content (see tests/script/standin/standin.h):
  // Every script from now on is kept; loggedScripts() gives them in run order.
  void logScripts();
  std::vector<std::string> loggedScripts() const;
  // A script that contains `marker` prints `out` and exits with `exitCode`; the first marker in
  // byte order that a script contains decides. A marker must be usable as a file name.
  void answerWhen(const std::string& marker, const std::string& out, int exitCode = 0);
  // The monitor task's scripts act on a stand-in Task Scheduler from now on; gives its folder.
  std::string keepTasks();
  // The file that holds a registered task (exists only while the task does).
  std::string taskFile(const std::string& name) const;

  bool ran() const;
  // The decoded script of the last run.
  std::string script() const;
  // One "key=value" fact of the last run ("self", "stdin", "window", "argc"); "" when missing.
  std::string fact(const std::string& key) const;
  std::vector<std::string> args() const;
  // Forgets the last run.
  void clear();

  TempDir tmp;
  ScopedEnv env;

 private:
  std::string dir_;
};

}  // namespace orvel::test
