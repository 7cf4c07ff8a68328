// The simulated desktop as strict as the real one where faults hide: taps are filters in the
// event path, posting needs post-event access, secure keyboard entry follows the focus and is
// counted per process, and typed text arrives in the focused field.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "input/synthesis/post.h"
#include "platform/capture.h"
#include "platform/events.h"
#include "platform/secure_input.h"
#include "synthesis_fixture.h"

using namespace testing_support;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A session tap on a thread of its own whose callback is `filter`, disabled again when the test
// ends. Taps and their threads live as long as the process, so what the callback uses does too.
class TestTap {
 public:
  using Filter = std::function<plat::Event*(uint32_t type, plat::Event* event)>;
  explicit TestTap(Filter filter) : shared_(new Shared{std::move(filter)}) {
    auto made = std::make_shared<std::promise<plat::EventTap*>>();
    std::thread([shared = shared_, made] {
      plat::EventTap* tap = plat::eventTapCreate(plat::kSessionEventTap, plat::kHeadInsertEventTap,
                                                 plat::kEventTapOptionDefault, ~uint64_t(0), callback, shared);
      plat::runLoopAddEventTap(tap);
      made->set_value(tap);
      plat::runLoopRunCurrent();
    }).detach();
    tap_ = made->get_future().get();
  }
  ~TestTap() { plat::eventTapEnable(tap_, false); }
  bool enabled() const { return plat::eventTapIsEnabled(tap_); }
  int timeoutNotices() const { return shared_->notices.load(); }

 private:
  struct Shared {
    Filter filter;
    std::atomic<int> notices{0};
  };
  static plat::Event* callback(void*, uint32_t type, plat::Event* event, void* info) {
    auto* shared = static_cast<Shared*>(info);
    if (type == plat::kEventTapDisabledByTimeout) {
      ++shared->notices;
      return event;
    }
    return shared->filter(type, event);
  }
  Shared* shared_;
  plat::EventTap* tap_ = nullptr;
};

using SimDesktopTest = SynthesisTest;

TEST_F(SimDesktopTest, AnEventReachesTheDesktopOnlyAfterEveryTapReturnedIt) {
  std::atomic<bool> movedEarly{false};
  TestTap watching([&](uint32_t, plat::Event* e) {
    if (sim::pointer().x == 50) movedEarly = true;
    return e;
  });
  TestTap dropping([](uint32_t type, plat::Event* e) { return type == plat::kEventKeyDown ? nullptr : e; });
  sim::injectUserEvent(plat::kEventMouseMoved, {50, 60});
  EXPECT_FALSE(movedEarly);
  EXPECT_EQ(sim::pointer().x, 50);
  EXPECT_EQ(sim::pointer().y, 60);
  // A tap that returns nothing drops the event: no key goes down, nothing is logged.
  sim::clearEventLog();
  sim::injectUserEvent(plat::kEventKeyDown, {}, 4);
  EXPECT_TRUE(sim::held().keys.empty());
  EXPECT_TRUE(sim::eventLog().empty());
  sim::injectUserEvent(plat::kEventKeyUp, {}, 4);
  EXPECT_EQ(sim::eventLog().size(), 1u);
}

struct SlowTapTest : SynthesisTest {
  SlowTapTest() : SynthesisTest(json{{"tapTimeout", 0.2}}) {}
};

TEST_F(SlowTapTest, ACallbackPastTheLimitDelaysTheEventAndIsDisabled) {
  TestTap slow([](uint32_t, plat::Event* e) {
    std::this_thread::sleep_for(1s);
    return e;
  });
  const double t0 = now();
  sim::injectUserEvent(plat::kEventMouseMoved, {70, 80});
  const double took = now() - t0;
  EXPECT_GE(took, 0.19);
  EXPECT_LT(took, 0.9);
  EXPECT_EQ(sim::pointer().x, 70);  // it went on as it was
  EXPECT_FALSE(slow.enabled());
  // The notice comes once the slow callback is done.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (slow.timeoutNotices() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(slow.timeoutNotices(), 1);
  // Disabled, the tap no longer holds anything up.
  const double t1 = now();
  sim::injectUserEvent(plat::kEventMouseMoved, {71, 80});
  EXPECT_LT(now() - t1, 0.1);
}

struct NoPostAccessTest : SynthesisTest {
  NoPostAccessTest() : SynthesisTest(json{{"permissions", {{"postEvent", false}}}, {"pointer", {5, 5}}}) {}
};

TEST_F(NoPostAccessTest, SyntheticEventsAreDroppedButTheUsersArrive) {
  moveTo({300, 300});
  postKey(4, true, 0);
  EXPECT_EQ(sim::pointer().x, 5);
  EXPECT_TRUE(sim::held().keys.empty());
  EXPECT_TRUE(sim::eventLog().empty());
  sim::injectUserEvent(plat::kEventMouseMoved, {9, 9});
  EXPECT_EQ(sim::pointer().x, 9);
}

// Moves the keyboard focus of the frontmost application (Notes) to its element `index`.
void focusNotesChild(size_t index) {
  sim::withDesktop([&](sim::Desktop& d) {
    for (auto& a : d.apps)
      if (a.pid == 101) {
        auto& children = a.ax[0]["AXChildren"];
        for (size_t i = 0; i < children.size(); ++i) children[i]["AXFocused"] = i == index;
      }
  });
}

TEST_F(SimDesktopTest, SecureEntryFollowsTheFocusAndIsCountedPerProcess) {
  EXPECT_FALSE(plat::isSecureEventInputEnabled());
  focusNotesChild(1);  // the password field
  EXPECT_TRUE(plat::isSecureEventInputEnabled());
  focusNotesChild(0);  // back to the text area
  EXPECT_FALSE(plat::isSecureEventInputEnabled());

  plat::enableSecureEventInput();
  plat::enableSecureEventInput();
  plat::disableSecureEventInput();
  EXPECT_TRUE(plat::isSecureEventInputEnabled());  // one enable still stands
  plat::disableSecureEventInput();
  EXPECT_FALSE(plat::isSecureEventInputEnabled());
  plat::disableSecureEventInput();  // more disables than enables change nothing
  plat::enableSecureEventInput();
  EXPECT_TRUE(plat::isSecureEventInputEnabled());
  plat::disableSecureEventInput();
  // Another application's secure entry is not this process's to turn off.
  sim::setSecureInput(true);
  plat::disableSecureEventInput();
  EXPECT_TRUE(plat::isSecureEventInputEnabled());
  sim::setSecureInput(false);
}

std::string focusedValue() {
  std::string v;
  sim::withDesktop([&](sim::Desktop& d) {
    if (json* f = d.focusedElement(); f && f->contains("AXValue")) v = (*f)["AXValue"].get<std::string>();
  });
  return v;
}

TEST_F(SimDesktopTest, KeyPressesTypeIntoTheFocusedTextElement) {
  const std::string before = focusedValue();
  postKey(0, true, 0x20000);  // shift-a
  postKey(0, false, 0x20000);
  postKey(18, true, 0);        // 1
  postKey(36, true, 0);        // return: a line break in a text area
  postKey(9, true, 0x100000);  // cmd-v is a shortcut, not text
  postKey(49, true, 0);        // space
  EXPECT_EQ(focusedValue(), before + "A1\n ");
  // In a single-line field, return types nothing.
  sim::withDesktop([](sim::Desktop& d) { (*d.focusedElement())["AXRole"] = "AXTextField"; });
  postKey(36, true, 0);
  EXPECT_EQ(focusedValue(), before + "A1\n ");
}

struct CaptureTest : SynthesisTest {
  CaptureTest()
      : SynthesisTest(json::parse(R"({
          "background": "#000000",
          "displays": [{"id": 1, "frame": [0, 0, 200, 100], "scale": 2, "main": true}],
          "apps": [{"pid": 10}, {"pid": 20}, {"pid": 30}, {"pid": 40}],
          "windows": [
            {"id": 1, "pid": 10, "bounds": [0.5, 0, 199.5, 100], "color": "#ffffff"},
            {"id": 2, "pid": 20, "bounds": [0, 0, 10, 10], "onScreen": false},
            {"id": 3, "pid": 30, "bounds": [0, 0, 200, 100], "desktop": true, "color": "#000000"}
          ]})")) {}
  plat::ImageRef capture(plat::SCStreamConfiguration config) {
    plat::SCContentFilter filter;
    filter.display = plat::SCDisplay{1, plat::Rect{0, 0, 200, 100}};
    config.showsCursor = false;
    auto done = std::make_shared<std::promise<plat::ImageRef>>();
    plat::captureImage(filter, config, [done](plat::ImageRef image, auto) { done->set_value(image); });
    return done->get_future().get();
  }
  static bool white(const plat::Image& img, int x, int y) {
    return img.bgra[(size_t(y) * size_t(img.width) + size_t(x)) * 4] == 0xFF;
  }
};

TEST_F(CaptureTest, AspectRatioAndResolutionAreHonoured) {
  plat::SCStreamConfiguration config;
  config.width = 400;
  config.height = 400;
  // Kept aspect ratio: the 2:1 display fits the square output between black bands.
  config.preservesAspectRatio = true;
  config.captureResolution = 1;
  plat::ImageRef fitted = capture(config);
  ASSERT_TRUE(fitted);
  EXPECT_FALSE(white(*fitted, 200, 99));
  EXPECT_TRUE(white(*fitted, 200, 100));
  EXPECT_TRUE(white(*fitted, 200, 299));
  EXPECT_FALSE(white(*fitted, 200, 300));
  EXPECT_TRUE(white(*fitted, 1, 200));  // the window starts half a point, one pixel, in
  EXPECT_FALSE(white(*fitted, 0, 200));
  // Stretched, at the display's points only: the half point rounds to a whole one.
  config.preservesAspectRatio = false;
  config.captureResolution = 2;
  plat::ImageRef nominal = capture(config);
  EXPECT_TRUE(white(*nominal, 200, 50));
  EXPECT_FALSE(white(*nominal, 1, 200));
  EXPECT_TRUE(white(*nominal, 2, 200));
}

TEST_F(CaptureTest, ShareableContentHonoursItsTwoFlags) {
  struct Case {
    bool noDesktopWindows, onScreenOnly;
    std::vector<int32_t> apps;
  } cases[] = {
      {false, false, {10, 20, 30, 40}},
      {false, true, {10, 30, 40}},
      {true, false, {10, 20, 40}},
      {true, true, {10, 40}},
  };
  for (auto& c : cases) {
    auto done = std::make_shared<std::promise<std::shared_ptr<const plat::SCShareableContent>>>();
    plat::getShareableContent(c.noDesktopWindows, c.onScreenOnly,
                              [done](auto content, auto) { done->set_value(content); });
    auto content = done->get_future().get();
    ASSERT_TRUE(content);
    std::vector<int32_t> pids;
    for (auto& a : content->applications) pids.push_back(a.processID);
    EXPECT_EQ(pids, c.apps) << c.noDesktopWindows << c.onScreenOnly;
    EXPECT_EQ(content->displays.size(), 1u);
  }
}

}  // namespace
