// The libcurl transfer behind the updater's requests.
#include "app/https_get.hpp"

#include "common/ascii_case.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vex {
namespace {

// Runs one blocking libcurl GET whose callbacks share a Transfer on httpsGet's stack. During
// curl_easy_perform, onWrite receives the body pieces and onProgress the counts; onWrite consults
// onResponse once, ahead of the first piece. When onWrite ends a transfer it first records the
// reason in the Transfer. httpsGet reads those flags before curl's result code, so a deliberate
// stop is not reported as a transport error.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Borrows the request and the handle, so both must outlive the transfer.
struct Transfer {
  const HttpsGetRequest* request;
  CURL* curl;
  bool responded = false;
  bool stopped = false;
  bool tooLarge = false;
  std::uint64_t bodyBytes = 0;
  // No real count equals this start value, so the first report passes onProgress's duplicate check
  // even at 0 bytes.
  std::uint64_t lastReported = UINT64_MAX;
};

// Stays 0 when curl has received no response.
long responseCode(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// libcurl passes 1 as the second argument, so `size` alone is the byte count. Returning the full
// count tells curl to go on.
std::size_t onWrite(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->responded) {
    t->responded = true;
    if (t->request->onResponse && !t->request->onResponse(responseCode(t->curl))) {
      t->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // Counted before delivery: with a limit of 100 and pieces of 60 and 50 bytes, the second makes
  // 110 and none of it reaches onBody.
  t->bodyBytes += size;
  const std::uint64_t limit = t->request->maxBodyBytes;
  if (limit != 0 && t->bodyBytes > limit) {
    t->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->request->onBody && !t->request->onBody(std::string_view(data, size))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Only the final response's body counts: before it starts, curl may be reading redirects.
  if (!t->responded || !t->request->onProgress) return 0;
  const auto received = static_cast<std::uint64_t>(now);
  // curl also calls this when no new data has come in, so repeated counts are dropped.
  if (received == t->lastReported) return 0;
  t->lastReported = received;
  t->request->onProgress(received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
  return 0;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

bool isHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() &&
         equalsIgnoringAsciiCase(url.substr(0, kScheme.size()), kScheme);
}

HttpsGetOutcome httpsGet(const HttpsGetRequest& request) {
  initCurlOnce();
  HttpsGetOutcome outcome;
  CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    outcome.error = Error::Message("HTTP client could not be created");
    return outcome;
  }
  HeaderList headers(nullptr, &curl_slist_free_all);
  for (const auto& header : request.headers) {
    // A failed append returns null and leaves the old list intact, still owned by `headers`, which
    // frees it on the early return.
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (!grown) {
      outcome.error = Error::Message("HTTP client out of memory");
      return outcome;
    }
    // The grown list starts with the old one: hand ownership over without freeing it.
    static_cast<void>(headers.release());
    headers.reset(grown);
  }

  Transfer transfer{&request, curl.get()};
  // Zeroed so that an empty text later shows curl wrote no details, and the generic text for the
  // code is used instead.
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caBundle.c_str());
  // libcurl takes 0, the request's default, as no time limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps curl from using signals for its timeouts, which would affect the whole process when the
  // transfer runs on a thread of its own.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // curl does not call onProgress unless this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (request.maxBodyBytes != 0) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  }

  const CURLcode result = curl_easy_perform(c);
  outcome.status = responseCode(c);
  // Either check may have tripped: onWrite's running count, or curl's own comparison with the
  // announced length.
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    outcome.tooLarge = true;
    return outcome;
  }
  if (transfer.stopped) {
    outcome.stopped = true;
    return outcome;
  }
  if (result != CURLE_OK) {
    outcome.error = Error::Message(message[0] != '\0' ? message : curl_easy_strerror(result));
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      outcome.leftHttps = true;
      const char* url = nullptr;
      curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url);
      // The string belongs to the handle, so it is copied before the handle is cleaned up on
      // return.
      outcome.refusedUrl = url ? url : "";
    }
    return outcome;
  }
  // No piece reached onWrite, so onResponse has not been asked yet; a refusal here still counts as
  // a stop.
  if (!transfer.responded) {
    transfer.responded = true;
    if (request.onResponse && !request.onResponse(outcome.status)) outcome.stopped = true;
  }
  return outcome;
}

}  // namespace vex
