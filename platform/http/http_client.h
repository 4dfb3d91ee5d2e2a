#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// What came back for one request: a status and a body, or the transport's failure.
struct HttpResponse {
    std::optional<int> status;  // none when no response arrived
    std::string body;
    std::string error;  // the failure when no response arrived: refused, timed out, …
};

// Plain GET requests, one completion per request.
class HttpClient {
  public:
    using Completion = std::function<void(HttpResponse)>;

    virtual ~HttpClient() = default;
    // Starts a GET of `url` with no body and no extra headers. `completion` runs exactly once,
    // on the thread the adapter chooses (callers move to their own queue), unless the client is
    // destroyed first, which calls the request off without a completion.
    virtual void get(const std::string& url, Completion completion) = 0;
};

// Per-request limits, in seconds: `request` bounds each wait for the next piece of the answer,
// `resource` the whole exchange.
struct HttpTimeouts {
    double request = 1.5;
    double resource = 3.0;
};

// An ephemeral libsoup session on the calling thread's GLib main context: no cookies, no cache,
// no credentials, no proxy, no redirects followed (the requests are for loopback; a redirect comes
// back as the answer, with its status). Completions run on that context's thread, which in the
// helper is the main thread. Bodies past `maxBodyBytes` count as failures.
std::unique_ptr<HttpClient> makeSoupHttpClient(HttpTimeouts timeouts = {},
                                               size_t maxBodyBytes = 1 << 20);

}  // namespace platform
