// A log writer that keeps its file open: appends one error line to the file given as the first
// argument through the C++ library (on Windows: the C runtime's shared-for-reading-and-writing
// open, as ordinary programs write their logs), prints "ready", and holds the file until killed.
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream log(argv[1], std::ios::binary | std::ios::app);
  if (!log) return 1;
  log << "2025-06-01T08:00:00.123Z ERROR writer: unexpected status 401\n" << std::flush;
  std::cout << "ready" << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
