// The stand-in's HTTP client: libcurl, one easy handle per exchange. Redirects are not followed,
// proxies come from the environment as libcurl reads them, certificates are verified.
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "platform/http.h"

namespace orvel::platform {
namespace {

// libcurl is loaded on first use: linking it would map its thirty-odd shared libraries into
// every start of the program, the authentication command included, which never needs them.
struct CurlApi {
  bool loaded = false;
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

template <class F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  return fn != nullptr;
}

const CurlApi& curl() {
  static const CurlApi api = [] {
    CurlApi a{};
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return a;
    a.loaded = bind(lib, "curl_global_init", a.global_init) && bind(lib, "curl_easy_init", a.easy_init) &&
               bind(lib, "curl_easy_setopt", a.easy_setopt) && bind(lib, "curl_easy_perform", a.easy_perform) &&
               bind(lib, "curl_easy_getinfo", a.easy_getinfo) && bind(lib, "curl_easy_cleanup", a.easy_cleanup) &&
               bind(lib, "curl_easy_strerror", a.easy_strerror) &&
               bind(lib, "curl_slist_append", a.slist_append) && bind(lib, "curl_slist_free_all", a.slist_free_all);
    return a;
  }();
  return api;
}


struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

// The state the callbacks share with the exchange. Exceptions never cross libcurl's C frames.
struct Transfer {
  CURL* curl = nullptr;
  const HttpReceiver* receiver = nullptr;
  int status = 0;          // the final status, once its headers ended
  bool readBody = false;   // the receiver wants the body
  bool stopped = false;    // we ended the transfer on purpose
  bool failed = false;     // a receiver callback threw
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long code = 0;
  curl().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return n;  // the end of an interim (1xx) response
  t->status = static_cast<int>(code);
  try {
    t->readBody = !t->receiver->status || t->receiver->status(t->status);
  } catch (...) {
    t->failed = true;
  }
  if (t->readBody && !t->failed) return n;
  t->stopped = true;
  return 0;  // a short count ends the transfer: the body stays unread
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  bool more = false;
  try {
    more = !t->receiver->body || t->receiver->body(std::string_view(data, n));
  } catch (...) {
    t->failed = true;
  }
  if (more && !t->failed) return n;
  t->stopped = true;
  return 0;
}

bool initCurl() {
  static const bool ok = curl().loaded && curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The request's headers as libcurl's list of "Name: value" lines.
Result<HeaderList> headerList(const HttpRequest& request) {
  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl().slist_append(headers.get(), line.c_str());
    if (!next) return Error("HTTP client out of memory");
    (void)headers.release();
    headers.reset(next);
  }
  return headers;
}

// Everything the exchange is told before it runs: the address, no redirects, the time limit of the
// whole exchange, certificate checks, the headers, the callbacks and the method with its body.
Status setOptions(CURL* c, const HttpSettings& settings, const HttpRequest& request, curl_slist* headers,
                  Transfer& t, char* detail) {
  const long limit = settings.timeoutMs > 0 ? settings.timeoutMs : 1;
  curl().easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, limit);  // the whole exchange
  curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl().easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  curl().easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not ours
  curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl().easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl().easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl().easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.method == "GET") {
    curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl().easy_setopt(c, CURLOPT_POST, 1L);
    curl().easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    return Error("HTTP method not supported: " + request.method);
  }
  return {};
}

}  // namespace

Result<HttpOutcome> httpExchange(const HttpSettings& settings, const HttpRequest& request,
                                 const HttpReceiver& receiver) {
  if (!initCurl()) return Error("HTTP client unavailable");
  std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  if (!easy) return Error("HTTP client unavailable");
  auto headers = headerList(request);
  if (!headers) return std::move(headers).error();

  Transfer t;
  t.curl = easy.get();
  t.receiver = &receiver;
  char detail[CURL_ERROR_SIZE] = {};
  if (Status s = setOptions(easy.get(), settings, request, headers->get(), t, detail); !s) return std::move(s).error();

  const CURLcode rc = curl().easy_perform(easy.get());
  if (t.status == 0) {
    std::string why = curl().easy_strerror(rc);
    if (detail[0] != '\0') why += std::string(" (") + detail + ")";
    return Error("HTTP request failed: " + why);
  }
  HttpOutcome out;
  out.status = t.status;
  if (t.failed) {
    out.body = Error("HTTP response handling failed");
  } else if (rc != CURLE_OK && !(t.stopped && rc == CURLE_WRITE_ERROR)) {
    out.body = Error(std::string("HTTP response body: ") + curl().easy_strerror(rc));
  }
  return out;
}

// libcurl sends each header line's bytes as given.
bool httpSendsAnyHeaderByte() { return true; }

}  // namespace orvel::platform
