// The simulated audio stream as the program relies on it: buffers one at a time, in order, on the
// sample handler queue; a stop told to the delegate after the buffers before it were handled;
// a stuck handler costing dropped buffers rather than an ever-growing queue.
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "audio/tap.h"
#include "platform/sim/audio_sim.h"
#include "platform/sim/sim.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Recorder : plat::SCStreamOutput, plat::SCStreamDelegate {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<float> firstLefts;  // first left sample of each buffer, in arrival order
  std::set<std::string> threads;
  int inside = 0;
  bool overlapped = false;
  bool hold = false;  // the handler waits while set
  std::optional<std::string> stopError;
  size_t handledAtStop = 0;

  void streamDidOutputSampleBuffer(plat::SCStream*, plat::CMSampleBuffer* buffer, plat::SCStreamOutputType) override {
    std::unique_lock<std::mutex> l(lock);
    overlapped |= inside++ > 0;
    changed.wait(l, [&] { return !hold; });
    l.unlock();
    tap::Samples samples;
    bool converted = tap::interleavedFloat32(buffer, samples);
    std::this_thread::sleep_for(100us);  // long enough for a second delivery to overlap, were it allowed
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    l.lock();
    --inside;
    threads.insert(name);
    firstLefts.push_back(converted ? samples.data()[0] : -1);
    changed.notify_all();
  }
  void streamDidStopWithError(plat::SCStream*, const plat::SCError& error) override {
    std::lock_guard<std::mutex> l(lock);
    stopError = error.localizedDescription;
    handledAtStop = firstLefts.size();
    changed.notify_all();
  }
};

plat::SCStream* startStream(const json& audio, Recorder* recorder) {
  std::string error;
  json d = sim::defaultDescription();
  d["audio"] = audio;
  EXPECT_TRUE(sim::loadDescription(d, &error)) << error;
  plat::SCStreamConfiguration config;
  config.capturesAudio = true;
  plat::SCStream* stream = plat::streamCreate(plat::SCContentFilter{{1, {0, 0, 1440, 900}}, {}, {}}, config, recorder);
  // Queues live for the process; their thread never ends.
  static auto* queue = new plat::WorkQueue("nuv.audio.tap", plat::WorkQueue::Serial);
  plat::SCError addError;
  EXPECT_TRUE(plat::streamAddStreamOutput(stream, recorder, plat::kSCStreamOutputTypeAudio, queue, &addError));
  std::promise<std::optional<plat::SCError>> started;
  plat::streamStartCapture(stream, [&](std::optional<plat::SCError> e) { started.set_value(e); });
  EXPECT_FALSE(started.get_future().get());
  return stream;
}

TEST(AudioStream, BuffersArriveInOrderOnTheQueueThenTheStop) {
  static auto* recorder = new Recorder;
  startStream({{"signal", "counter"}, {"pacing", "fast"}, {"frames", 100}, {"stopAfter", 20}, {"stopError", "gone"}},
              recorder);
  std::unique_lock<std::mutex> l(recorder->lock);
  ASSERT_TRUE(recorder->changed.wait_for(l, 5s, [&] { return recorder->stopError.has_value(); }));
  EXPECT_EQ(*recorder->stopError, "gone");
  EXPECT_EQ(recorder->handledAtStop, 20u);
  std::vector<float> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(float(i * 100));
  EXPECT_EQ(recorder->firstLefts, expected);
  EXPECT_EQ(recorder->threads, std::set<std::string>{"nuv.audio.tap"});
  EXPECT_FALSE(recorder->overlapped);
  auto record = sim::lastStream();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->delivered, 20u);
  EXPECT_TRUE(record->stopped);
}

TEST(AudioStream, AStuckHandlerDropsRealTimeBuffers) {
  static auto* recorder = new Recorder;
  recorder->hold = true;
  // 300 buffers of 1 ms each: far more than the queue holds while the handler is stuck.
  startStream({{"signal", "counter"}, {"frames", 48}, {"count", 300}}, recorder);
  auto record = sim::lastStream();
  ASSERT_TRUE(record);
  for (int i = 0; i < 500 && record->delivered + record->dropped < 300; ++i) {
    std::this_thread::sleep_for(10ms);
    record = sim::lastStream();
  }
  EXPECT_EQ(record->delivered + record->dropped, 300u);
  EXPECT_LE(record->delivered, 64u) << "the queue is bounded";
  {
    std::lock_guard<std::mutex> l(recorder->lock);
    recorder->hold = false;
    recorder->changed.notify_all();
  }
  std::unique_lock<std::mutex> l(recorder->lock);
  ASSERT_TRUE(recorder->changed.wait_for(l, 5s, [&] { return recorder->firstLefts.size() == record->delivered; }));
  // What was delivered is still in order.
  for (size_t i = 1; i < recorder->firstLefts.size(); ++i) EXPECT_LT(recorder->firstLefts[i - 1], recorder->firstLefts[i]);
}

}  // namespace
