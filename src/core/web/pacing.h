#pragma once
// Adaptive pacing: when JD answers that requests come too fast ("操作不要太快",
// "频繁操作" or HTTP 403), wait with exponential back-off and ask again, up to
// a limit; then the last answer goes to the caller as it is. Off unless a
// policy is set (beanpod-cli --adaptive-pacing); the window never sets one.

#include <functional>
#include <optional>
#include <string_view>
#include "web/curl_exchange.h"

namespace beanpod::web {

struct PacingPolicy {
    long long first_wait_seconds = 5;
    long long longest_wait_seconds = 300;
    int retries = 6;  // waits before the throttled answer is taken as it is
    // Performs one wait (`attempt` from 1); false when it was cut short by a
    // stop request, after which the answer in hand is returned at once.
    std::function<bool(long long seconds, int attempt)> wait;
};

// Process-wide; nullopt switches pacing off.
void set_pacing_policy(std::optional<PacingPolicy> policy);

// A response head and body (UTF-8 or GBK) that tell the client to slow down.
bool is_throttle_answer(std::string_view head, std::string_view body);

// perform_exchange under the pacing policy in force.
ExchangeResult perform_paced_exchange(const ExchangeRequest& request);

}  // namespace beanpod::web
