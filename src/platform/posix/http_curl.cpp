// The stand-in's HTTP client: libcurl, one easy handle per exchange. Redirects are not followed,
// proxies come from the environment as libcurl reads them, certificates are verified.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.h"

namespace orvel::platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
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
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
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
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

}  // namespace

Result<HttpOutcome> httpExchange(const HttpSettings& settings, const HttpRequest& request,
                                 const HttpReceiver& receiver) {
  if (!initCurl()) return Error("HTTP client unavailable");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Error("HTTP client unavailable");
  CURL* c = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return Error("HTTP client out of memory");
    (void)headers.release();
    headers.reset(next);
  }

  Transfer t;
  t.curl = c;
  t.receiver = &receiver;
  char detail[CURL_ERROR_SIZE] = {};
  const long limit = settings.timeoutMs > 0 ? settings.timeoutMs : 1;

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit);  // the whole exchange
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not ours
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    return Error("HTTP method not supported: " + request.method);
  }

  const CURLcode rc = curl_easy_perform(c);
  if (t.status == 0) {
    std::string why = curl_easy_strerror(rc);
    if (detail[0] != '\0') why += std::string(" (") + detail + ")";
    return Error("HTTP request failed: " + why);
  }
  HttpOutcome out;
  out.status = t.status;
  if (t.failed) {
    out.body = Error("HTTP response handling failed");
  } else if (rc != CURLE_OK && !(t.stopped && rc == CURLE_WRITE_ERROR)) {
    out.body = Error(std::string("HTTP response body: ") + curl_easy_strerror(rc));
  }
  return out;
}

}  // namespace orvel::platform
