/*
 * Stands in for the network in tests: get() only queues a request, and respond() or fail()
 * completes the oldest one at once, within the call.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/http/http_client.h"

namespace quillery::helper::testing {

// An HTTP client whose requests wait until the test answers them.
class FakeHttpClient final : public platform::HttpClient {
  public:
    struct Pending {
        std::string url;
        Completion completion;
    };

    void get(const std::string& url, Completion completion) override {
        requests.push_back({url, std::move(completion)});
        ++started;
    }
    // Answers the oldest request still waiting.
    void respond(int status, const std::string& body) { finish({status, body, ""}); }
    void fail(const std::string& error) { finish({std::nullopt, "", error}); }
    size_t waiting() const { return requests.size(); }

    std::vector<Pending> requests;
    int started = 0;

  private:
    void finish(platform::HttpResponse response) {
        // Taken out of the queue before its completion runs, because that may call get() and
        // change the vector. At least one request must be waiting.
        auto pending = std::move(requests.front());
        requests.erase(requests.begin());
        pending.completion(std::move(response));
    }
};

}  // namespace quillery::helper::testing
