// Completion handlers waited for with an end: a wedged capture service must not hang a request,
// nor the audio helper for ever. Both backends' callers wait through this.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plat {

// How long a caller waits for any one completion of the capture service, and what it reports
// in the service's error's place when none came.
inline constexpr std::chrono::seconds CAPTURE_ANSWER_WAIT{10};
inline const std::string CAPTURE_NO_ANSWER = "the capture service did not answer in 10 s";

// One answer handed from a completion, on any thread, to a waiting caller. The completion holds
// the shared state itself, so it may still come (and is then dropped) after the caller gave up.
template <class T>
class Awaited {
 public:
  Awaited() : s_(std::make_shared<State>()) {}
  // The function for the completion to call; the first answer counts.
  auto deliver() const {
    return [s = s_](T value) {
      std::lock_guard<std::mutex> l(s->lock);
      if (s->value) return;
      s->value.emplace(std::move(value));
      s->arrived.notify_all();
    };
  }
  // The answer, or nothing when none came within `limit`.
  std::optional<T> wait(std::chrono::nanoseconds limit = CAPTURE_ANSWER_WAIT) {
    std::unique_lock<std::mutex> l(s_->lock);
    if (!s_->arrived.wait_for(l, limit, [&] { return s_->value.has_value(); })) return std::nullopt;
    return std::move(s_->value);
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<T> value;
  };
  std::shared_ptr<State> s_;
};

}  // namespace plat
