// The main thread's loop: work sent with runOnMainSync runs there, one item at a time.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "lib.h"

namespace plat::lib {

namespace {
// Never destroyed: the main loop may still wait on them while the process exits.
std::mutex& g_mainLock = *new std::mutex;
std::condition_variable& g_mainWake = *new std::condition_variable;
std::deque<std::function<void()>>& g_mainItems = *new std::deque<std::function<void()>>;
}  // namespace

void mainRunLoopRun() {
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock<std::mutex> l(g_mainLock);
      g_mainWake.wait(l, [] { return !g_mainItems.empty(); });
      item = std::move(g_mainItems.front());
      g_mainItems.pop_front();
    }
    item();
  }
}

void runOnMainSync(const std::function<void()>& work) {
  std::promise<void> done;
  {
    std::lock_guard<std::mutex> l(g_mainLock);
    g_mainItems.push_back([&] {
      work();
      done.set_value();
    });
  }
  g_mainWake.notify_one();
  done.get_future().wait();
}

}  // namespace plat::lib
