// Pinned paths that became something else, or that a receipt names in a way the file system reads
// otherwise than it looks: every refusal names the path, and nothing is written anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "pin/pin_fixture.h"
#include "pin/receipt.h"
#include "platform/paths.h"

namespace orvel::pin {
namespace {

using test::exists;
using test::PinHome;
using test::readAll;
using test::writeAll;

// Pins config.toml and work.config.toml, then lets `spoil` change the place of work.config.toml.
struct Pinned {
  Pinned() {
    h.put("config.toml", "model = \"o3\"\n");
    h.put("work.config.toml", "model = \"gpt-4.1\"\n");
    if (!h.pin().ok()) throw std::runtime_error("the pin failed");
  }
  PinHome h;
};

TEST(OddPinnedFiles, CheckAndUnpinNameAPinnedFileThatIsNoLongerAFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  std::vector<Case> cases = {
      {"a folder", [](const std::string& p) { test::makeDir(p); }},
#ifndef _WIN32
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pinned p;
    const std::string work = p.h.at("work.config.toml");
    test::removeAll(work);
    c.make(work);
    const std::string config = readAll(p.h.at("config.toml"));
    for (Status s : {p.h.check(), p.h.unpin()}) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message(), work + "：目标不是普通文件，未修改");
    }
    EXPECT_EQ(readAll(p.h.at("config.toml")), config);
    EXPECT_TRUE(exists(p.h.c.state("pin-receipt.toml")));
  }
}

// Rewrites the receipt with the path of work.config.toml replaced.
void repath(const PinHome& h, const std::string& path) {
  auto receipt = readPin(h.ctx(), h.c);
  ASSERT_TRUE(receipt.ok());
  bool found = false;
  for (PinnedFile& f : receipt->Files) {
    if (f.Path == h.at("work.config.toml")) f.Path = path, found = true;
  }
  ASSERT_TRUE(found);
  auto text = writePinText(*receipt);
  ASSERT_TRUE(text.ok());
  writeAll(h.c.state("pin-receipt.toml"), *text);
}

TEST(OddReceiptPaths, ANameWithAColonIsRefusedWhereverItWouldBecomeAPath) {
  // On NTFS "config.toml:evil.config.toml" is a hidden stream of config.toml.
  Pinned p;
  const std::string stream = p.h.at("config.toml:evil.config.toml");
  repath(p.h, stream);
  const std::string config = readAll(p.h.at("config.toml"));
  for (Status s : {p.h.check(), p.h.unpin(), p.h.pin()}) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "路径中的名称含冒号，未修改：" + stream);
  }
  EXPECT_EQ(readAll(p.h.at("config.toml")), config);
  EXPECT_FALSE(exists(stream));
  EXPECT_TRUE(exists(p.h.c.state("pin-receipt.toml")));
}

#ifndef _WIN32
TEST(OddProfileNames, AProfileFileWithAColonInItsNameStopsThePinAndIsNamed) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  const std::string odd = h.put("config.toml:evil.config.toml", "model = \"o3\"\n");
  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "路径中的名称含冒号，未修改：" + odd);
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
}

// "<home>/lnk/../work.config.toml" with lnk pointing elsewhere is, to the file system, a file beside
// where lnk leads, not in the home: the link is seen, and nothing is written there.
TEST(OddReceiptPaths, APathThroughALinkAndUpIsRefusedAsTheLinkItIs) {
  Pinned p;
  test::TempDir outside;
  test::makeDir(outside / "inner");
  std::filesystem::create_directory_symlink(outside / "inner", p.h.at("lnk"));
  const std::string through = p.h.home + "/lnk/../work.config.toml";
  repath(p.h, through);
  for (Status s : {p.h.check(), p.h.unpin()}) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "路径含链接，未自动修改：" + through);
  }
  EXPECT_FALSE(p.h.pin().ok());
  EXPECT_FALSE(exists(outside / "work.config.toml"));
  EXPECT_TRUE(exists(p.h.c.state("pin-receipt.toml")));
}
#endif

}  // namespace
}  // namespace orvel::pin
