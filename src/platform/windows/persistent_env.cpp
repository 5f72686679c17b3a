// The persistent environment variables, read from the registry where Windows keeps them.
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace {

// An open registry key, closed on destruction.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

struct Location {
  HKEY root;
  const wchar_t* path;
  const char* name;  // for messages
};

Location locationOf(EnvironmentScope scope) {
  if (scope == EnvironmentScope::user) return {HKEY_CURRENT_USER, L"Environment", "HKCU\\Environment"};
  return {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
          "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"};
}

}  // namespace

Result<std::optional<std::string>> persistentVariable(const std::string& name, EnvironmentScope scope) {
  const Location where = locationOf(scope);
  const std::string what = std::string(where.name) + "\\" + name;
  auto wideName = win::toWide(name);
  if (!wideName) return Error::context(what, wideName.error());

  Key key;
  LSTATUS rc = RegOpenKeyExW(where.root, where.path, 0, KEY_QUERY_VALUE, key.out());
  if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (rc != ERROR_SUCCESS) return win::windowsError("open", where.name, static_cast<DWORD>(rc));

  // The value can change between the size query and the read: ask again while it grows.
  DWORD type = 0;
  std::wstring data;
  for (DWORD bytes = 256;;) {
    data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = bytes;
    rc = RegQueryValueExW(key.get(), wideName->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    if (rc == ERROR_MORE_DATA) {
      bytes = size > bytes ? size : bytes * 2;
      continue;
    }
    if (rc != ERROR_SUCCESS) return win::windowsError("read", what, static_cast<DWORD>(rc));
    data.resize(size / sizeof(wchar_t));
    break;
  }
  // Windows puts only string values into a process's environment, and .NET reads any other type
  // as no value at all: a number, a list of strings or binary data under that name is no setting.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::optional<std::string>();
  // As .NET reads a string value: one terminating NUL dropped, anything else kept.
  if (!data.empty() && data.back() == L'\0') data.pop_back();
  std::string value = win::fromWide(data);
  if (type == REG_SZ) return std::optional<std::string>(std::move(value));
  Result<std::string> expanded = expandEnvironment(value);
  if (!expanded) return Error::context(what, expanded.error());
  return std::optional<std::string>(std::move(expanded).value());
}

}  // namespace orvel::platform
