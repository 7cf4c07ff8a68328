// Labelled work queues on plain threads.
#include <pthread.h>

#include "../queue.h"

namespace plat {

void setCurrentThreadName(const std::string& label) {
#if defined(__APPLE__)
  pthread_setname_np(label.c_str());
#else
  pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
#endif
}

WorkQueue::WorkQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

void WorkQueue::async(std::function<void()> work) {
  if (kind_ == Concurrent) {
    runDetached(std::move(work), label_);
    return;
  }
  bool start = false;
  {
    std::lock_guard<std::mutex> l(lock_);
    items_.push_back(std::move(work));
    start = !started_;
    started_ = true;
  }
  if (start) {
    std::thread([this] { serve(); }).detach();
  } else {
    ready_.notify_one();
  }
}

// The serial queue's one thread; queues live for the process, so it never ends.
void WorkQueue::serve() {
  setCurrentThreadName(label_);
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock<std::mutex> l(lock_);
      ready_.wait(l, [&] { return !items_.empty(); });
      item = std::move(items_.front());
      items_.pop_front();
    }
    item();
  }
}

void runDetached(std::function<void()> work, const std::string& label) {
  std::thread([work = std::move(work), label] {
    setCurrentThreadName(label);
    work();
  }).detach();
}

}  // namespace plat
