// nuv-audio-tap while the output is muted, unmuted and turned up and down during the capture:
// what the application plays is heard at its own level before and after each change, and every
// frame stays in its place on the output's timeline (none lost, doubled or shifted), however the
// tap records at the time (the output's monitor with its volume divided out, or each stream on
// its own while the output is muted or too quiet for the division).
#include <gtest/gtest.h>

#include "audio_support.h"

namespace {

using namespace audio_test;

constexpr size_t FRAME_BYTES = 2 * sizeof(float);

// Where the 16 samples at `needle` occur in `hay`, each within `tolerance`; -1 when they do not.
long findNear(const std::vector<float>& hay, const float* needle, float tolerance) {
  for (size_t i = 0; i + 16 <= hay.size(); i += 2) {
    size_t k = 0;
    while (k < 16 && std::fabs(hay[i + k] - needle[k]) <= tolerance) ++k;
    if (k == 16) return long(i);
  }
  return -1;
}

TEST(AudioTapOutputChanges, LevelAndTimelineHoldAcrossChangesOfTheOutput) {
  PrivateServer server;
  ASSERT_EQ(server.pactl({"set-default-sink", "first"}), 0) << server.log();
  std::vector<float> sig = noise(size_t(RATE) * 12, 5);
  std::vector<std::string> args = rawArgs(writeFloats("nuv-changes", sig));
  Child play("/usr/bin/paplay", args, server.env());
  Child tap(TAP, {}, server.env());
  Drain fromTap(tap);
  ASSERT_TRUE(waitFor([&] { return ready(tap); }, 10s)) << tap.stderrText();

  // Each state holds for this long; what comes out of the tap in the first part of it may still
  // be rendered before the change, or lie where one way of recording hands over to the other.
  // The last frames the tap wrote before pactl came back may already be rendered after the change
  // (the server applies it at once; pactl still has to hear back and exit), so each state is
  // checked up to `lead` before the next change.
  const size_t hold = RATE * 8 / 10, settle = RATE * 3 / 10, lead = RATE / 10;
  const std::vector<std::vector<std::string>> changes = {
      {"set-sink-mute", "first", "1"},      {"set-sink-mute", "first", "0"},
      {"set-sink-volume", "first", "50%"},  {"set-sink-volume", "first", "5%"},
      {"set-sink-volume", "first", "30%"},  {"set-sink-volume", "first", "100%"},
  };
  std::vector<size_t> marks;  // frames the tap had written when each change was made
  size_t at = fromTap.size() / FRAME_BYTES;
  for (auto& change : changes) {
    ASSERT_TRUE(waitFor([&] { return fromTap.size() / FRAME_BYTES >= at + hold; }, 10s));
    ASSERT_EQ(server.pactl(change), 0) << change[2];
    at = fromTap.size() / FRAME_BYTES;
    marks.push_back(at);
  }
  ASSERT_TRUE(waitFor([&] { return fromTap.size() / FRAME_BYTES >= at + hold; }, 10s));
  fromTap.finish();
  tap.closeStdin();
  EXPECT_EQ(tap.wait(5s), 0);
  std::vector<float> got = fromTap.samples();

  // The signal's place in the recording, found just before the first change.
  size_t probe = marks[0] - RATE / 10;
  long inSig = findNear(sig, &got[2 * probe], 1e-5f);
  ASSERT_GE(inSig, 0) << "the application's signal is not in the recording";
  long shift = inSig / 2 - long(probe);  // signal frame less recording frame

  // Between changes, away from them, every frame is the application's own, at the same place.
  std::vector<std::pair<size_t, size_t>> windows = {{marks[0] - hold + settle, marks[0] - lead}};
  for (size_t i = 0; i < marks.size(); ++i)
    windows.push_back({marks[i] + settle, i + 1 < marks.size() ? marks[i + 1] - lead : got.size() / 2});
  const char* before[] = {"before the output is muted", "output muted", "output unmuted", "output at 50 %",
                          "output at 5 %", "output at 30 %", "output back at 100 %"};
  for (size_t w = 0; w < windows.size(); ++w) {
    SCOPED_TRACE(before[w]);
    size_t wrong = 0, firstWrong = 0;
    for (size_t f = windows[w].first; f < windows[w].second; ++f)
      for (size_t ch = 0; ch < 2; ++ch) {
        long s = long(f) + shift;
        float want = s >= 0 && size_t(s) < sig.size() / 2 ? sig[2 * size_t(s) + ch] : 0.0f;
        if (std::fabs(got[2 * f + ch] - want) > 1e-5f && wrong++ == 0) firstWrong = f;
      }
    EXPECT_EQ(wrong, 0u) << "samples differ from what the application plays, the first at frame " << firstWrong
                         << " (the window is frames " << windows[w].first << " to " << windows[w].second << ")";
  }
}

}  // namespace
