#include "web/pacing.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "text/text.h"

namespace beanpod::web {
namespace {

std::mutex policy_mutex;
std::shared_ptr<const PacingPolicy> current_policy;

std::shared_ptr<const PacingPolicy> policy() {
    std::lock_guard lock(policy_mutex);
    return current_policy;
}

// The markers in both encodings a JD page may come in.
constexpr std::string_view kMarkers[] = {
    "\xE6\x93\x8D\xE4\xBD\x9C\xE4\xB8\x8D\xE8\xA6\x81\xE5\xA4\xAA\xE5\xBF\xAB",  // 操作不要太快
                                                                                 // (UTF-8)
    "\xE9\xA2\x91\xE7\xB9\x81\xE6\x93\x8D\xE4\xBD\x9C",  // 频繁操作 (UTF-8)
    "\xB2\xD9\xD7\xF7\xB2\xBB\xD2\xAA\xCC\xAB\xBF\xEC",  // 操作不要太快 (GBK)
    "\xC6\xB5\xB7\xB1\xB2\xD9\xD7\xF7",                  // 频繁操作 (GBK)
};

int status_code(std::string_view head) {
    // "HTTP/1.1 403 Forbidden"
    const auto space = head.find(' ');
    if (space == std::string_view::npos || head.size() < space + 4) return 0;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (head[i] < '0' || head[i] > '9') return 0;
        code = code * 10 + (head[i] - '0');
    }
    return code;
}

}  // namespace

void set_pacing_policy(std::optional<PacingPolicy> next) {
    std::lock_guard lock(policy_mutex);
    current_policy = next ? std::make_shared<const PacingPolicy>(std::move(*next)) : nullptr;
}

bool is_throttle_answer(std::string_view head, std::string_view body) {
    if (status_code(head) == 403) return true;
    for (const std::string_view marker : kMarkers) {
        // A GBK marker is searched by characters, so it never matches across
        // the halves of two neighbouring characters.
        const bool gbk = static_cast<unsigned char>(marker[0]) < 0xE0;
        if (gbk ? text::gbk_contains(body, marker) : body.find(marker) != std::string_view::npos)
            return true;
    }
    return false;
}

ExchangeResult perform_paced_exchange(const ExchangeRequest& request) {
    const auto pacing = policy();
    ExchangeResult result = perform_exchange(request);
    if (!pacing || !pacing->wait) return result;
    long long wait = std::max(1LL, pacing->first_wait_seconds);
    for (int attempt = 1; attempt <= pacing->retries; ++attempt) {
        // No reply is never a throttle: only an answer JD gave is paced.
        if (result.step != ExchangeStep::Done || !is_throttle_answer(result.head, result.body))
            break;
        if (!pacing->wait(wait, attempt)) break;
        result = perform_exchange(request);
        wait = std::min(wait * 2, std::max(1LL, pacing->longest_wait_seconds));
    }
    return result;
}

}  // namespace beanpod::web
