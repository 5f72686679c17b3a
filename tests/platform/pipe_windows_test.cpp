// Reading a child's output to the end of the pipe. Wine never answers a read with zero bytes, so
// the answers Windows gives are scripted here; a real pipe checks the same with Wine's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/handle.h"
#include "platform/windows/pipe.h"

namespace orvel::platform::win {
namespace {

// One answer of ReadFile: the bytes it delivers, and the error it fails with (0: it succeeds).
struct Answer {
  std::string bytes;
  DWORD error = 0;
};

ReadChunk scripted(const std::vector<Answer>& answers, std::size_t& calls) {
  return [&answers, &calls](void* buffer, DWORD size, DWORD* read) -> BOOL {
    const Answer& a = answers.at(calls++);
    EXPECT_LE(a.bytes.size(), size);
    a.bytes.copy(static_cast<char*>(buffer), a.bytes.size());
    *read = static_cast<DWORD>(a.bytes.size());
    if (a.error == 0) return TRUE;
    SetLastError(a.error);
    return FALSE;
  };
}

TEST(ReadToEnd, OnlyTheEndOfThePipeEndsTheOutput) {
  const struct {
    const char* name;
    std::vector<Answer> answers;
    std::string out;
  } cases[] = {
      {"nothing written", {{"", ERROR_BROKEN_PIPE}}, ""},
      {"a zero-byte write between two lines",
       {{"ok\r\n"}, {""}, {"C:\\Users\\a\\.codex\r\n"}, {"", ERROR_BROKEN_PIPE}},
       "ok\r\nC:\\Users\\a\\.codex\r\n"},
      {"zero bytes first", {{""}, {""}, {"{\"Action\":\"pin\"}"}, {"", ERROR_BROKEN_PIPE}}, "{\"Action\":\"pin\"}"},
      {"a message longer than the buffer", {{"part", ERROR_MORE_DATA}, {"rest"}, {"", ERROR_BROKEN_PIPE}}, "partrest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    auto out = readToEnd(scripted(c.answers, calls), "powershell.exe");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.out);
    EXPECT_EQ(calls, c.answers.size());
  }
}

TEST(ReadToEnd, AnyOtherFailureIsAnErrorNotAShortOutput) {
  const std::vector<Answer> answers{{"half of"}, {"", ERROR_INVALID_HANDLE}};
  std::size_t calls = 0;
  auto out = readToEnd(scripted(answers, calls), "C:\\Windows\\powershell.exe");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message().find("C:\\Windows\\powershell.exe"), std::string::npos) << out.error().message();
  EXPECT_EQ(calls, 2u);
}

TEST(ReadToEnd, ARealPipeWithAZeroByteWrite) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  Handle reader(r), writer(w);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(writer.get(), "first ", 6, &n, nullptr));
  ASSERT_TRUE(WriteFile(writer.get(), "", 0, &n, nullptr));
  ASSERT_TRUE(WriteFile(writer.get(), "second", 6, &n, nullptr));
  writer.reset(nullptr);
  auto out = readToEnd(reader.get(), "test pipe");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "first second");
}

}  // namespace
}  // namespace orvel::platform::win
