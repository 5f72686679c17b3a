// The persistent environment read from the real registry of the test prefix. Each case sets its
// own variable, named for this process, and deletes it again: the product's CODEX_HOME is never
// touched, so tests that read it may run meanwhile.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/env.h"

namespace orvel::platform {
namespace {

const wchar_t kUserKey[] = L"Environment";
const wchar_t kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::wstring wide(const std::string& s) {
  std::wstring out(s.size(), L'\0');
  out.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                                          static_cast<int>(out.size()))));
  return out;
}

// A registry value for one test, deleted at the end of its scope.
class Value {
 public:
  Value(EnvironmentScope scope, const std::string& name, DWORD type, const std::vector<BYTE>& data)
      : root_(scope == EnvironmentScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE),
        key_(scope == EnvironmentScope::user ? kUserKey : kMachineKey),
        name_(wide(name)) {
    const LSTATUS rc = RegSetKeyValueW(root_, key_, name_.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
    EXPECT_EQ(rc, ERROR_SUCCESS) << "cannot set the test value " << name;
  }
  ~Value() { RegDeleteKeyValueW(root_, key_, name_.c_str()); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

 private:
  HKEY root_;
  const wchar_t* key_;
  std::wstring name_;
};

// A string as the registry keeps it: UTF-16 with its terminating NUL.
std::vector<BYTE> text(const std::string& s) {
  const std::wstring w = wide(s);
  const auto* bytes = reinterpret_cast<const BYTE*>(w.c_str());
  return std::vector<BYTE>(bytes, bytes + (w.size() + 1) * sizeof(wchar_t));
}

std::string uniqueName(int i) {
  return "ORVEL_T_PERSISTENT_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(i);
}

TEST(PersistentVariable, ReadAsDotNetReadsIt) {
  test::ScopedEnv env;
  env.set("ORVEL_T_ROOT", "C:\\root");
  env.set("ORVEL_T_UNDEFINED", std::nullopt);
  const DWORD one = 1;
  const std::vector<BYTE> dword(reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one) + 4);
  const std::string longPath = "C:\\" + std::string(1000, 'x');
  const struct {
    const char* name;
    EnvironmentScope scope;
    DWORD type;
    std::vector<BYTE> data;
    std::optional<std::string> expected;
  } cases[] = {
      {"a user value", EnvironmentScope::user, REG_SZ, text("C:\\codex-u"), "C:\\codex-u"},
      {"a machine value", EnvironmentScope::machine, REG_SZ, text("D:\\codex-m"), "D:\\codex-m"},
      {"an expandable value", EnvironmentScope::user, REG_EXPAND_SZ, text("%ORVEL_T_ROOT%\\codex"), "C:\\root\\codex"},
      {"an expandable value with an undefined variable", EnvironmentScope::machine, REG_EXPAND_SZ,
       text("%ORVEL_T_UNDEFINED%\\codex"), "%ORVEL_T_UNDEFINED%\\codex"},
      {"a plain string is not expanded", EnvironmentScope::user, REG_SZ, text("%ORVEL_T_ROOT%\\codex"),
       "%ORVEL_T_ROOT%\\codex"},
      {"an empty string", EnvironmentScope::user, REG_SZ, text(""), ""},
      {"no terminating NUL", EnvironmentScope::user, REG_SZ, std::vector<BYTE>{'C', 0, ':', 0}, "C:"},
      {"a Chinese path", EnvironmentScope::user, REG_SZ, text("C:\\用户\\codex"), "C:\\用户\\codex"},
      {"longer than the first buffer", EnvironmentScope::machine, REG_SZ, text(longPath), longPath},
      // Not strings: Windows leaves them out of every process's environment, and so does .NET.
      {"a number", EnvironmentScope::user, REG_DWORD, dword, std::nullopt},
      {"a list of strings", EnvironmentScope::machine, REG_MULTI_SZ, text("C:\\a"), std::nullopt},
      {"binary data", EnvironmentScope::user, REG_BINARY, text("C:\\a"), std::nullopt},
      {"a large number", EnvironmentScope::machine, REG_QWORD, std::vector<BYTE>(8, 1), std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = uniqueName(i++);
    Value value(c.scope, name, c.type, c.data);
    const auto read = persistentVariable(name, c.scope);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(PersistentVariable, EachScopeReadsItsOwnValueAndAMissingOneIsAbsent) {
  const std::string name = uniqueName(100);
  {
    Value user(EnvironmentScope::user, name, REG_SZ, text("C:\\u"));
    auto m = persistentVariable(name, EnvironmentScope::machine);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(*m, std::nullopt);
    Value machine(EnvironmentScope::machine, name, REG_EXPAND_SZ, text("C:\\m"));
    auto u = persistentVariable(name, EnvironmentScope::user);
    m = persistentVariable(name, EnvironmentScope::machine);
    ASSERT_TRUE(u && m);
    EXPECT_EQ(*u, "C:\\u");
    EXPECT_EQ(*m, "C:\\m");
  }
  for (EnvironmentScope scope : {EnvironmentScope::user, EnvironmentScope::machine}) {
    auto gone = persistentVariable(name, scope);
    ASSERT_TRUE(gone) << gone.error().message();
    EXPECT_EQ(*gone, std::nullopt);
  }
}

}  // namespace
}  // namespace orvel::platform
