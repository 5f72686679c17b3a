// A stand-in for powershell.exe in tests. It checks that it was called with exactly the runner's
// five arguments, decodes the script and records it, and answers as the test scripted it:
//   ORVEL_STANDIN_RECORD  file that receives the decoded script (UTF-8)
//   ORVEL_STANDIN_FACTS   file that receives what the stand-in saw: its own path, its standard
//                         input, its console window and its arguments, one "key=value" a line
//   ORVEL_STANDIN_STDOUT  file whose bytes it writes to standard output
//   ORVEL_STANDIN_NOISE   that many bytes written to standard error and standard output, in turns
//   ORVEL_STANDIN_EXIT    its exit code (0 if unset)
//   ORVEL_STANDIN_LOG     folder that receives every script, as NNNN.ps1 (0001, 0002, ... in run order)
//   ORVEL_STANDIN_ANSWERS folder of answers chosen by the script's content: for each MARKER.out,
//                         names in byte order, the first MARKER the script contains wins: the
//                         file's bytes go to standard output and MARKER.exit holds the exit code
//                         (0 when absent)
//   ORVEL_STANDIN_TASKS   folder of a stand-in Task Scheduler (tasks.h): the monitor task's
//                         register, check and remove scripts keep and read DIR/NAME.json
//   ORVEL_STANDIN_HOLD    file: a script that holds ORVEL_STANDIN_HOLD_ON writes the stand-in's
//                         process id to FILE.started, then waits until FILE exists (at most 60 s)
//                         before it goes on; a test kills the program that started it meanwhile
// An answer from ANSWERS comes first, then the Task Scheduler's; a script neither knows is
// answered by STDOUT and EXIT.
// Wrong arguments or a script that is not Base64 of UTF-16LE end it with code 90.
#pragma once

#include <string>
#include <vector>

namespace orvel::standin {

struct Seen {
  std::string self;    // the stand-in's own full path
  bool stdinIsNull;    // standard input is the null device
  bool windowShown;    // a console window is visible (never for a hidden start)
  long long pid;       // the stand-in's process id
};

int run(const std::vector<std::string>& args, const Seen& seen);

}  // namespace orvel::standin
