// The Windows HTTP client: WinHTTP in asynchronous mode, driven step by step from the caller's
// thread so that one deadline bounds the whole exchange (WinHTTP's own timeouts are per phase, and
// a server that trickles a byte at a time would never trip them). Redirects are disabled, the
// system's proxy settings apply, certificate checks stay on.
//
// winhttp.dll is loaded from System32 on first use, not imported: the authentication command
// starts without it, and a planted copy beside the program copy is never picked up.
//
// Header bytes. The token must reach the gateway byte for byte, and it may hold any byte but the
// five the token rule refuses. WinHTTP's wide-string headers define no bytes for characters above
// U+00FF (Wine 8 sends them as UTF-8, Windows documents nothing), and a wide string cannot carry
// invalid UTF-8 at all. So headers go out through WinHttpAddRequestHeadersEx with narrow strings,
// whose bytes are sent as given, where winhttp.dll has it (Windows 10 build 20348 and later).
// Without it, headers of ASCII bytes only go through the wide string, where every Windows sends
// them unchanged; a header holding any other byte is refused before anything is sent, never sent
// altered.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <vector>

#include "platform/http.h"
#include "platform/owned.h"
#include "platform/windows/wide.h"

namespace orvel::platform {
namespace {

struct WinHttp {
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpSetStatusCallback) setStatusCallback = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  bool ok = false;
  // Optional: WinHttpAddRequestHeadersEx, taking WINHTTP_EXTENDED_HEADER entries without the
  // WINHTTP_EXTENDED_HEADER_FLAG_UNICODE flag (narrow strings). The SDK headers of the mingw-w64
  // build do not declare it yet.
  struct NarrowHeader {
    const char* name;
    const char* value;
  };
  using AddHeadersEx = DWORD(WINAPI*)(HINTERNET, DWORD, ULONGLONG, ULONGLONG, DWORD, const NarrowHeader*);
  AddHeadersEx addHeadersEx = nullptr;
};

template <class F>
bool bind(HMODULE dll, const char* name, F& fn) {
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return fn != nullptr;
}

const WinHttp& winHttp() {
  static const WinHttp api = [] {
    WinHttp a;
    HMODULE dll = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return a;
    a.ok = bind(dll, "WinHttpOpen", a.open) && bind(dll, "WinHttpConnect", a.connect) &&
           bind(dll, "WinHttpOpenRequest", a.openRequest) && bind(dll, "WinHttpSetOption", a.setOption) &&
           bind(dll, "WinHttpSetTimeouts", a.setTimeouts) &&
           bind(dll, "WinHttpSetStatusCallback", a.setStatusCallback) &&
           bind(dll, "WinHttpSendRequest", a.sendRequest) &&
           bind(dll, "WinHttpReceiveResponse", a.receiveResponse) &&
           bind(dll, "WinHttpQueryHeaders", a.queryHeaders) &&
           bind(dll, "WinHttpQueryDataAvailable", a.queryDataAvailable) &&
           bind(dll, "WinHttpReadData", a.readData) && bind(dll, "WinHttpCloseHandle", a.closeHandle) &&
           bind(dll, "WinHttpCrackUrl", a.crackUrl);
    bind(dll, "WinHttpAddRequestHeadersEx", a.addHeadersEx);
    return a;
  }();
  return api;
}

// An owned WinHTTP handle.
struct InternetTraits {
  using Value = HINTERNET;
  static HINTERNET none() { return nullptr; }
  static HINTERNET adopt(HINTERNET h) { return h; }
  static void close(HINTERNET h) { winHttp().closeHandle(h); }
};
using Internet = Owned<InternetTraits>;

enum class Done { nothing, sent, headers, available, read, failed };

constexpr DWORD kChunk = 64 * 1024;

// What the request handle's callbacks share with the caller. It lives until both are finished
// with it: the caller, and WinHTTP (its closing notice), which may come after a deadline.
struct Exchange {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> owners{1};
  Done done = Done::nothing;
  DWORD value = 0;   // bytes available or read, or the error code
  std::string body;  // the request body: must outlive the send
  std::vector<char> buffer = std::vector<char>(kChunk);

  ~Exchange() {
    if (event) CloseHandle(event);
  }
  void finish(Done d, DWORD v) {
    done = d;
    value = v;
    SetEvent(event);
  }
  void release() {
    if (--owners == 0) delete this;
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (!x) return;  // the session and connection handles carry no context
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE: x->finish(Done::sent, 0); break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: x->finish(Done::headers, 0); break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: x->finish(Done::available, *static_cast<DWORD*>(info)); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: x->finish(Done::read, length); break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->finish(Done::failed, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: x->release(); break;
    default: break;
  }
}

using Clock = std::chrono::steady_clock;

Error failure(const char* what, DWORD code) {
  return Error(std::string("HTTP ") + what + ": " + win::systemMessage(code) + " (" + std::to_string(code) + ")");
}

using Headers = std::vector<std::pair<std::string, std::string>>;

bool asciiOnly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The request's header lines as UTF-16 for the wide-string route, each ended by a line break. Only
// ASCII bytes are given to it (one unit each), so the bytes sent are the bytes given.
Result<std::wstring> headerText(const Headers& headers) {
  std::wstring out;
  for (const auto& [name, value] : headers) {
    if (!asciiOnly(name) || !asciiOnly(value)) {
      return Error("HTTP header holds bytes that this system's WinHTTP cannot send unchanged");
    }
    for (char c : name + ": " + value) out.push_back(static_cast<wchar_t>(c));
    out += L"\r\n";
  }
  return out;
}

bool safeHeaderText(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos; }

// The calls of one exchange, each made asynchronously and waited for within the deadline.
class Step {
 public:
  Step(Exchange* x, Clock::time_point deadline) : x_(x), deadline_(deadline) {}

  // Makes one call and waits for its completion: the value it completed with (bytes available or
  // read), or the error of the call, of the exchange or of the deadline.
  template <class Call>
  Result<DWORD> run(Done want, const char* what, Call call) {
    x_->done = Done::nothing;
    ResetEvent(x_->event);
    if (!call()) return failure(what, GetLastError());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0 || WaitForSingleObject(x_->event, static_cast<DWORD>(left)) != WAIT_OBJECT_0) {
      return Error("HTTP exchange: time limit reached");
    }
    if (x_->done != want) return failure("exchange", x_->done == Done::failed ? x_->value : ERROR_INVALID_STATE);
    return x_->value;
  }

 private:
  Exchange* x_;
  Clock::time_point deadline_;
};

// Where a request goes, taken apart from its URL.
struct Target {
  std::wstring host;
  std::wstring path;  // the path and the query
  INTERNET_PORT port = 0;
  bool secure = false;
};

Result<Target> targetOf(const WinHttp& api, const std::string& address) {
  auto url = win::toWide(address);
  if (!url) return Error("HTTP address is not valid text");
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!api.crackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts)) {
    return failure("address", GetLastError());
  }
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return t;
}

// The three handles of one request: the session (with the status callback), the connection and
// the request itself, closed in the reverse order.
struct Handles {
  Internet session;
  Internet connection;
  Internet request;
};

Result<Handles> openRequest(const WinHttp& api, const Target& target, const std::string& method, int timeoutMs) {
  Handles h;
  // The system's proxy settings: automatic where Windows has it (8.1 and later), else the
  // WinHTTP default configuration.
  h.session = Internet(api.open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!h.session && GetLastError() == ERROR_INVALID_PARAMETER) {
    h.session = Internet(api.open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  if (!h.session) return failure("session", GetLastError());
  // Each phase may take the whole limit at most; the deadline ends the exchange as a whole.
  api.setTimeouts(h.session.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  if (api.setStatusCallback(h.session.get(), onStatus,
                            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                            0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return failure("callback", GetLastError());
  }
  h.connection = Internet(api.connect(h.session.get(), target.host.c_str(), target.port, 0));
  if (!h.connection) return failure("connect", GetLastError());
  if (method != "GET" && method != "POST") return Error("HTTP method not supported: " + method);
  const std::wstring verb = method == "POST" ? L"POST" : L"GET";
  h.request = Internet(api.openRequest(h.connection.get(), verb.c_str(), target.path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!h.request) return failure("request", GetLastError());
  return h;
}

// Sends the request with its headers and body and waits for the response's headers: the status.
Result<int> sendRequest(const WinHttp& api, HINTERNET handle, Step& step, Exchange* x, DWORD_PTR context,
                        const Headers& headers, const std::wstring& wideHeaders) {
  if (api.addHeadersEx && !headers.empty()) {
    std::vector<WinHttp::NarrowHeader> narrow;
    for (const auto& [name, text] : headers) narrow.push_back({name.c_str(), text.c_str()});
    const DWORD added = api.addHeadersEx(handle, WINHTTP_ADDREQ_FLAG_ADD, 0, 0, static_cast<DWORD>(narrow.size()),
                                         narrow.data());
    if (added != ERROR_SUCCESS) return failure("headers", added);
  }
  auto sent = step.run(Done::sent, "send", [&] {
    return api.sendRequest(handle, wideHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wideHeaders.c_str(),
                           static_cast<DWORD>(wideHeaders.size()),
                           x->body.empty() ? WINHTTP_NO_REQUEST_DATA : x->body.data(),
                           static_cast<DWORD>(x->body.size()), static_cast<DWORD>(x->body.size()), context);
  });
  if (!sent) return std::move(sent).error();
  auto answered = step.run(Done::headers, "response", [&] { return api.receiveResponse(handle, nullptr); });
  if (!answered) return std::move(answered).error();
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!api.queryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failure("status", GetLastError());
  }
  return static_cast<int>(status);
}

// Reads the body chunk by chunk into the receiver, until it ends, the receiver has enough, or a
// call fails; a body shorter than its announced length is an error, not an end.
Status readBody(const WinHttp& api, HINTERNET handle, Step& step, Exchange* x, const HttpReceiver& receiver) {
  unsigned long long announced = 0;
  bool hasLength = false;
  {
    wchar_t text[32] = {};
    DWORD bytes = sizeof text;
    if (api.queryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &bytes,
                         WINHTTP_NO_HEADER_INDEX)) {
      hasLength = true;
      announced = wcstoull(text, nullptr, 10);
    }
  }
  unsigned long long total = 0;
  const auto endOfBody = [&]() -> Status {
    if (hasLength && total < announced) return Error("HTTP response body: ended before its length");
    return success();
  };
  for (;;) {
    auto available = step.run(Done::available, "body", [&] { return api.queryDataAvailable(handle, nullptr); });
    if (!available) return std::move(available).error();
    if (*available == 0) return endOfBody();
    auto read = step.run(Done::read, "body", [&] {
      return api.readData(handle, x->buffer.data(), std::min<DWORD>(*available, kChunk), nullptr);
    });
    if (!read) return std::move(read).error();
    if (*read == 0) return endOfBody();
    total += *read;
    bool more = false;
    try {
      more = !receiver.body || receiver.body(std::string_view(x->buffer.data(), *read));
    } catch (...) {
      return Error("HTTP response handling failed");
    }
    if (!more) return success();
  }
}

}  // namespace

Result<HttpOutcome> httpExchange(const HttpSettings& settings, const HttpRequest& request,
                                 const HttpReceiver& receiver) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(settings.timeoutMs, 1));
  if (!settings.caFile.empty()) return Error("HTTP client: a custom certificate authority is not supported here");
  for (const auto& [name, value] : request.headers) {
    if (!safeHeaderText(name) || !safeHeaderText(value)) return Error("HTTP header holds a line break or NUL");
  }
  const WinHttp& api = winHttp();
  if (!api.ok) return Error("HTTP client unavailable: winhttp.dll could not be loaded");
  // Checked before anything is sent (see Header bytes above).
  std::wstring wideHeaders;
  if (!api.addHeadersEx) {
    auto text = headerText(request.headers);
    if (!text) return std::move(text).error();
    wideHeaders = std::move(*text);
  }
  auto target = targetOf(api, request.url);
  if (!target) return std::move(target).error();
  auto handles = openRequest(api, *target, request.method, std::max(settings.timeoutMs, 1));
  if (!handles) return std::move(handles).error();
  Internet& handle = handles->request;

  auto* x = new Exchange;
  x->body = request.body;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(x);
  if (!x->event || !api.setOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    const DWORD err = GetLastError();
    x->release();
    return failure("request", err);
  }
  ++x->owners;  // the request handle's closing notice releases it
  // The request handle is closed first; WinHTTP cancels what is pending and then lets go of x.
  struct Closer {
    Internet& handle;
    Exchange* x;
    ~Closer() {
      handle.reset();
      x->release();
    }
  } closer{handle, x};

  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  if (!api.setOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects)) {
    return failure("request", GetLastError());
  }

  Step step(x, deadline);
  auto status = sendRequest(api, handle.get(), step, x, context, request.headers, wideHeaders);
  if (!status) return std::move(status).error();
  HttpOutcome out;
  out.status = *status;
  bool read = false;
  try {
    read = !receiver.status || receiver.status(out.status);
  } catch (...) {
    out.body = Error("HTTP response handling failed");
  }
  if (read) out.body = readBody(api, handle.get(), step, x, receiver);
  return out;
}

bool httpSendsAnyHeaderByte() { return winHttp().ok && winHttp().addHeadersEx != nullptr; }

}  // namespace orvel::platform
