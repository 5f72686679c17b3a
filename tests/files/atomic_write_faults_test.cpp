// atomicWrite with a fault injected at each step: the target keeps its old bytes and no
// temporary file is left behind.
#include <gtest/gtest.h>

#include "files/safe_files.h"
#include "support/pass_through_disk.h"
#include "support/temp_dir.h"

namespace orvel::files {
namespace {

enum class Step { create, mode, write, flush, close, move };

// Owns a real file and forwards to it, except that the chosen step reports the injected fault. The
// file is already on the disk by then, so a failed mode, write, flush or close leaves something
// that atomicWrite has to remove itself.
class FaultyFile final : public platform::NewFile {
 public:
  FaultyFile(std::unique_ptr<platform::NewFile> real, Step fail) : real_(std::move(real)), fail_(fail) {}
  Status setMode(unsigned mode) override { return fail_ == Step::mode ? injected() : real_->setMode(mode); }
  Status write(std::string_view bytes) override {
    if (fail_ == Step::write) {
      (void)real_->write(bytes.substr(0, bytes.size() / 2));  // a partial write, then the failure
      return injected();
    }
    return real_->write(bytes);
  }
  Status flush() override { return fail_ == Step::flush ? injected() : real_->flush(); }
  // The real file is closed before the fault is reported, so the injected failure leaves no open
  // handle that could keep Windows from deleting the file.
  Status close() override {
    Status s = real_->close();
    return fail_ == Step::close ? injected() : s;
  }
  static Error injected() { return Error("injected fault"); }

 private:
  std::unique_ptr<platform::NewFile> real_;
  Step fail_;
};

class FaultyDisk final : public test::PassThroughDisk {
 public:
  explicit FaultyDisk(Step fail) : PassThroughDisk(platform::systemDisk()), fail_(fail) {}
  Result<std::unique_ptr<platform::NewFile>> createExclusive(const std::string& p) override {
    // This fault comes before the real disk is asked, so no temporary file ever exists in this
    // case.
    if (fail_ == Step::create) return FaultyFile::injected();
    auto f = real().createExclusive(p);
    if (!f) return f.error();
    return std::unique_ptr<platform::NewFile>(new FaultyFile(std::move(*f), fail_));
  }
  // With the move fault the real replacement is not attempted: the target keeps its old bytes only
  // if no earlier step wrote to it.
  Status replaceFile(const std::string& a, const std::string& b) override {
    return fail_ == Step::move ? FaultyFile::injected() : real().replaceFile(a, b);
  }

 private:
  platform::Disk& real() { return inner(); }
  Step fail_;
};

TEST(AtomicWriteFaults, TargetKeepsItsBytesAndNoTemporaryRemains) {
  const struct {
    Step step;
    const char* name;
  } steps[] = {{Step::create, "create"}, {Step::mode, "mode"},   {Step::write, "write"},
               {Step::flush, "flush"},   {Step::close, "close"}, {Step::move, "move"}};
  for (const auto& s : steps) {
    // Six steps, with and without an earlier target, make twelve runs, each in a fresh directory
    // so that leftovers of one cannot show up in the next.
    for (bool existed : {true, false}) {
      test::TempDir t;
      if (existed) test::writeAll(t / "config.toml", "old bytes\n");
      FaultyDisk disk(s.step);
      Status r = atomicWrite(t / "config.toml", std::string(100000, 'n'), kDataMode, disk, platform::systemRandom());
      ASSERT_FALSE(r.ok()) << s.name;
      // The exact message shows that the chosen step was reached and its error passed on; a real
      // disk error would also make the write fail.
      EXPECT_EQ(r.error().message(), "injected fault") << s.name;
      if (existed) {
        EXPECT_EQ(test::readAll(t / "config.toml"), "old bytes\n") << s.name;
        EXPECT_EQ(test::listDir(t.path()), "config.toml") << s.name;
      } else {
        EXPECT_EQ(test::listDir(t.path()), "") << s.name;
      }
    }
  }
}

}  // namespace
}  // namespace orvel::files
