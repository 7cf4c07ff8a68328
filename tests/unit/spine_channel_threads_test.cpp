// Concurrent writers of the response channel never interleave lines.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/inproc.h"

using namespace testing_support;
using nlohmann::json;

TEST(ChannelThreads, ManyWritersProduceWholeLines) {
  ReplyPipe replies;
  constexpr int THREADS = 8, EACH = 50;
  // Long enough that one line needs more than one pipe write.
  const std::string payload(70000, 'x');
  std::vector<std::thread> writers;
  std::thread reader([&] {
    std::vector<int> seen(THREADS, 0);
    for (int n = 0; n < THREADS * EACH; ++n) {
      auto r = replies.next(std::chrono::seconds(20));
      ASSERT_TRUE(r && r->is_object()) << "line " << n;
      int t = (*r)["t"];
      EXPECT_EQ((*r)["id"], t * EACH + seen[t]) << "lines of one writer stay in order";
      EXPECT_EQ((*r)["p"].get<std::string>().size(), payload.size());
      ++seen[t];
    }
  });
  for (int t = 0; t < THREADS; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) reply(t * EACH + i, json{{"t", t}, {"p", payload}});
    });
  for (auto& w : writers) w.join();
  reader.join();
}
