// Starting a helper program hidden and collecting what it prints. The one way the system starts
// another program (PowerShell); Windows makes the real call, the POSIX stand-in keeps the contract.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace orvel::platform {

struct Finished {
  std::string out;             // every byte the program wrote to standard output
  std::uint32_t exitCode = 0;  // the program's exit code
};

// Runs `program`, a bare file name such as "powershell.exe", with the arguments, and waits for it.
//
// The program is looked up in the absolute folders of PATH, in order, and nowhere else: not in the
// folder of the running executable, not in the current folder (a relative PATH entry would mean
// the current folder, so it is skipped). The full path found is what is started.
//
// The program runs without a window (CREATE_NO_WINDOW), reads the null device as standard input,
// and writes its standard error to the null device; its standard output is collected until the
// program closes it. A command line longer than Windows accepts (kMaxCommandLine UTF-16 units,
// the program's quoted path included) is refused before anything starts, in both builds.
//
// The program, and whatever it starts, ends when this process ends, however it ends (a kill
// included): a job object that kills on close on Windows, PR_SET_PDEATHSIG natively (the program
// itself; the stand-in starts nothing).
//
// Errors: the program is not found, the command line is too long, the start fails. A non-zero
// exit code is not an error here: the caller decides what it means.
Result<Finished> runHidden(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvel::platform
