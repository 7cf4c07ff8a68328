// The sound capture's exclusion rule and the timeline on which recorded streams are mixed.
#include <gtest/gtest.h>

#include "platform/pulse/pulse.h"

using namespace plat::pulse;

namespace {

// Mono timelines keep most expected values readable.
struct Out {
  int channels = 1;
  std::vector<float> samples;
  std::vector<size_t> buffers;  // frames per emitted buffer
  Mixer::Emit emit() {
    return [this](const float* data, size_t frames) {
      buffers.push_back(frames);
      for (size_t i = 0; i < frames * size_t(channels); ++i) samples.push_back(data ? data[i] : 0.0f);
    };
  }
};

std::vector<float> ramp(float first, size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = first + float(i);
  return v;
}

TEST(PulseMixer, StreamsAddUpWhereTheyArePlaced) {
  Mixer m(1, 100);
  Out out;
  m.clockAdvance(10);
  int a = m.inputAdd(), b = m.inputAdd();
  auto da = ramp(1, 6), db = ramp(100, 4);
  m.inputData(a, da.data(), 6);
  m.inputData(b, db.data(), 4);
  m.inputAlign(a, 10);
  m.inputAlign(b, 12);
  m.clockAdvance(6);  // the clock at 16
  m.pump(out.emit());
  // Silence before either stream, then a alone, then a and b together.
  std::vector<float> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3 + 100, 4 + 101, 5 + 102, 6 + 103};
  EXPECT_EQ(out.samples, want);
  EXPECT_EQ(m.lateFrames(), 0u);
}

TEST(PulseMixer, UnplacedStreamHoldsTheTimelineBackByTheLargestLagAtMost) {
  Mixer m(1, 8);
  Out out;
  m.clockAdvance(4);
  int a = m.inputAdd();  // attached when the clock was at 4: its data lies there or later
  m.clockAdvance(6);
  m.pump(out.emit());
  EXPECT_EQ(m.emitted(), 4u) << "emitted past where an unplaced stream may begin";
  m.clockAdvance(10);  // 20: the stream is 16 frames behind, more than the lag of 8
  m.pump(out.emit());
  EXPECT_EQ(m.emitted(), 12u);
  auto d = ramp(1, 10);
  m.inputData(a, d.data(), 10);
  m.inputAlign(a, 6);  // frames 6..11 came too late to be heard; 12..15 still count
  m.pump(out.emit());
  EXPECT_EQ(m.lateFrames(), 6u);
  EXPECT_EQ(m.emitted(), 16u) << "held at the end of the stream's data";
  std::vector<float> tail(out.samples.begin() + 12, out.samples.end());
  EXPECT_EQ(tail, (std::vector<float>{7, 8, 9, 10}));
}

TEST(PulseMixer, EndedStreamIsMixedToItsLastFrameThenForgotten) {
  Mixer m(2, 100);
  Out out{2, {}, {}};
  int a = m.inputAdd();
  std::vector<float> d = {1, -1, 2, -2, 3, -3};
  m.inputData(a, d.data(), 3);
  m.inputData(a, nullptr, 1);  // a hole the server left: silence of its length
  m.inputAlign(a, 0);
  m.inputEnd(a);
  m.clockAdvance(2);
  m.pump(out.emit());
  EXPECT_EQ(m.inputs(), 1u) << "forgotten before its data was mixed";
  m.clockAdvance(4);
  m.pump(out.emit());
  EXPECT_EQ(m.inputs(), 0u);
  m.flush(out.emit());
  EXPECT_EQ(out.samples, (std::vector<float>{1, -1, 2, -2, 3, -3, 0, 0, 0, 0, 0, 0}));
}

// One way of recording hands over to another at a position: the first is heard before it, waited
// for until its data gets there, then let go; the second from it on; no frame twice or missing.
TEST(PulseMixer, HandOverAtOnePosition) {
  Mixer m(1, 100);
  Out out;
  int a = m.inputAdd();
  m.inputAlign(a, 0);
  auto da = ramp(1, 4);
  m.inputData(a, da.data(), 4);  // frames 0..3; more will come
  m.clockAdvance(8);
  m.inputEndAt(a, 6);
  int b = m.inputAdd();
  m.inputAlign(b, 6);
  auto db = ramp(100, 2);
  m.inputData(b, db.data(), 2);  // frames 6..7
  m.pump(out.emit());
  EXPECT_EQ(m.emitted(), 4u) << "did not wait for the first to reach the hand-over";
  auto more = ramp(5, 4);
  m.inputData(a, more.data(), 4);  // frames 4..7, of which 6 and 7 are no longer its to give
  m.pump(out.emit());
  EXPECT_EQ(out.samples, (std::vector<float>{1, 2, 3, 4, 5, 6, 100, 101}));
  EXPECT_FALSE(m.inputHeld(a)) << "kept after its part was over";
  EXPECT_TRUE(m.inputHeld(b));
  EXPECT_EQ(m.lateFrames(), 0u);
}

TEST(PulseMixer, LongStretchesGoOutInUsualBuffers) {
  Mixer m(2, 1 << 20);
  Out out{2, {}, {}};
  m.clockAdvance(48000);
  m.pump(out.emit());
  ASSERT_FALSE(out.buffers.empty());
  for (size_t frames : out.buffers) EXPECT_LE(frames, 4800u);
  EXPECT_EQ(out.samples.size(), 96000u);
}

TEST(PulseExclusion, ByPropertiesProcessOrApplicationId) {
  auto idOf = [](int32_t pid) -> std::optional<std::string> {
    if (pid == 40) return "org.example.Voice";
    return std::nullopt;
  };
  struct Case {
    const char* name;
    StreamFacts facts;
    std::set<std::string> ids;
    std::set<int32_t> pids;
    int32_t ownPid;
    std::optional<bool> byProperties;  // nothing: only the process's application id can tell
    bool excluded;
  };
  const Case cases[] = {
      {"nothing excluded", {"a.b", 40, "pacat"}, {}, {}, 0, false, false},
      {"application.id", {"nuv.voice", 41, "pacat"}, {"nuv.voice"}, {}, 0, true, true},
      {"process binary", {std::nullopt, 41, "speaker"}, {"speaker"}, {}, 0, true, true},
      {"an excluded process", {std::nullopt, 41, std::nullopt}, {"x"}, {41}, 0, true, true},
      {"our own process", {std::nullopt, 7, std::nullopt}, {}, {}, 7, true, true},
      {"the process's application id", {"other", 40, "pacat"}, {"org.example.Voice"}, {}, 0, std::nullopt, true},
      {"no id matches", {"other", 41, "pacat"}, {"org.example.Voice"}, {}, 0, std::nullopt, false},
      {"no process to ask about", {"other", std::nullopt, "pacat"}, {"org.example.Voice"}, {}, 0, false, false},
      {"ids are whole and exact", {"nuv.voice.2", 41, "Pacat"}, {"nuv.voice", "pacat"}, {}, 0, std::nullopt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(excludedByProperties(c.facts, c.ids, c.pids, c.ownPid), c.byProperties);
    EXPECT_EQ(isExcluded(c.facts, c.ids, c.pids, c.ownPid, idOf), c.excluded);
  }
}

TEST(PulseExclusion, IdsAStreamAnswersTo) {
  auto idOf = [](int32_t pid) -> std::optional<std::string> { return pid == 40 ? "pacat" : "org.example.App"; };
  EXPECT_EQ(idsOf({"nuv.voice", 40, "pacat"}, idOf), (std::vector<std::string>{"nuv.voice", "pacat"}));
  EXPECT_EQ(idsOf({std::nullopt, 41, "app"}, idOf), (std::vector<std::string>{"org.example.App", "app"}));
  EXPECT_EQ(idsOf({"", std::nullopt, std::nullopt}, idOf), std::vector<std::string>{});
}

}  // namespace
