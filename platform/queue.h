// Dispatch queues and threads: dispatch_queue_create (serial/concurrent), dispatch_async, Task.detached, pthread_setname_np.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

// Names the calling thread; Linux allows 15 characters, so the label is cut to fit.
void setCurrentThreadName(const std::string& label);

// A labelled work queue. Serial queues run one item at a time in order on one thread;
// concurrent queues start each item at once on a thread of its own.
class WorkQueue {
 public:
  enum Kind { Serial, Concurrent };
  WorkQueue(std::string label, Kind kind);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  void async(std::function<void()> work);
  const std::string& label() const { return label_; }

 private:
  void serve();
  std::string label_;
  Kind kind_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> items_;
  bool started_ = false;
};

// An asynchronous task on a worker thread of its own (detached; lives until it returns).
void runDetached(std::function<void()> work, const std::string& label = "nuv.task");

}  // namespace plat
