// What a user sees on the screen, for the tests that drive the program's real windows under Wine:
// one JSON object per visible top-level window, on one line each, in UTF-8:
//   {"title", "class", "pid", "rect": [left, top, right, bottom] on the screen,
//    "close": [x, y] a point of its close box or null, "focus": the index in "children" of the
//    control with the keyboard focus or -1,
//    "children": [{"class", "text", "rect", "style", "selected": [start, end] of an edit box's
//    selection, else null}, ...] every control, in Z order}
// Reading another program's windows needs nothing of it: the texts come by WM_GETTEXT, the close
// box by asking the window what lies under a point (WM_NCHITTEST), as the mouse does.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string textOf(HWND w) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                           &got)) {
    return {};
  }
  text.resize(got);
  return utf8(text);
}

std::string classOf(HWND w) {
  wchar_t name[256] = {};
  GetClassNameW(w, name, 256);
  return utf8(name);
}

std::string rectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return buf;
}

// The selection of an edit box, as [start, end]; "null" for other controls.
std::string selectionOf(HWND w) {
  if (classOf(w).find("Edit") == std::string::npos) return "null";
  // The answer packs both ends (each below 65536 here); pointers would not cross the process.
  DWORD_PTR both = 0;
  if (!SendMessageTimeoutW(w, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &both)) return "null";
  const unsigned start = LOWORD(both);
  const unsigned end = HIWORD(both);
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%u,%u]", start, end);
  return buf;
}

// A point of the close box, found along the title bar from its right end.
std::string closeBox(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  for (LONG y = r.top + 2; y < r.top + 40 && y < r.bottom; y += 2) {
    for (LONG x = r.right - 2; x > r.right - 80 && x > r.left; x -= 2) {
      DWORD_PTR hit = 0;
      if (SendMessageTimeoutW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit) && hit == HTCLOSE) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "[%ld,%ld]", x - 3, y + 2);
        return buf;
      }
    }
  }
  return "null";
}

BOOL CALLBACK addChild(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

BOOL CALLBACK describe(HWND w, LPARAM) {
  if (!IsWindowVisible(w)) return TRUE;
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(w, &pid);
  std::vector<HWND> children;
  EnumChildWindows(w, addChild, reinterpret_cast<LPARAM>(&children));
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  HWND focus = GetGUIThreadInfo(thread, &gui) ? gui.hwndFocus : nullptr;
  int focusIndex = -1;
  std::string list;
  for (std::size_t i = 0; i < children.size(); ++i) {
    HWND c = children[i];
    if (c == focus) focusIndex = static_cast<int>(i);
    list += (i ? "," : "");
    list += "{\"class\":" + quoted(classOf(c)) + ",\"text\":" + quoted(textOf(c)) + ",\"rect\":" + rectOf(c) +
            ",\"style\":" + std::to_string(static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE))) +
            ",\"selected\":" + selectionOf(c) + "}";
  }
  std::string line = "{\"title\":" + quoted(textOf(w)) + ",\"class\":" + quoted(classOf(w)) +
                     ",\"pid\":" + std::to_string(pid) + ",\"rect\":" + rectOf(w) + ",\"close\":" + closeBox(w) +
                     ",\"focus\":" + std::to_string(focusIndex) + ",\"children\":[" + list + "]}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(describe, 0);
  std::fflush(stdout);
  return 0;
}
