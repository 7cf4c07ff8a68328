// Command line, the standard-input watcher and the capture set-up.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/deadline.h"
#include "platform/process.h"
#include "platform/queue.h"
#include "tap.h"

namespace tap {

std::set<std::string> excludedBundleIds;

std::set<std::string> parseArguments(std::vector<std::string> args) {
  std::set<std::string> excluded;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--exclude" && i + 1 < args.size()) excluded.insert(args[++i]);
  return excluded;
}

void startInputWatcher() {
  plat::runDetached([] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd r{0, POLLIN, 0};  // a non-blocking pipe from the host: wait for data or its end
        ::poll(&r, 1, -1);
        continue;
      }
      // A read error would otherwise spin this loop for ever; it means the host is gone as surely as EOF.
      if (n <= 0) plat::exitNow(0);
    }
  }, "nuv.audio.stdin");
}

namespace {

struct Content {
  std::shared_ptr<const plat::SCShareableContent> content;
  std::optional<plat::SCError> error;
};

Content shareableContent() {
  plat::Awaited<Content> answer;
  plat::getShareableContent(false, false, [done = answer.deliver()](std::shared_ptr<const plat::SCShareableContent> content,
                                                                     std::optional<plat::SCError> error) {
    done(Content{std::move(content), std::move(error)});
  });
  auto arrived = answer.wait();
  if (!arrived) return Content{nullptr, plat::SCError{plat::CAPTURE_NO_ANSWER}};
  return std::move(*arrived);
}

std::optional<plat::SCError> startCapture(plat::SCStream* stream) {
  plat::Awaited<std::optional<plat::SCError>> answer;
  plat::streamStartCapture(stream, [done = answer.deliver()](std::optional<plat::SCError> error) { done(std::move(error)); });
  auto arrived = answer.wait();
  if (!arrived) return plat::SCError{plat::CAPTURE_NO_ANSWER};
  return std::move(*arrived);
}

}  // namespace

void run() {
  Content answer = shareableContent();
  if (answer.error || !answer.content)
    fail("shareable content unavailable (screen recording permission?): " +
             (answer.error ? answer.error->localizedDescription : std::string()),
         answer.error.value_or(plat::SCError{}));
  const plat::SCShareableContent& content = *answer.content;
  if (content.displays.empty()) fail("no display found");

  std::vector<plat::SCRunningApplication> excluded;
  for (auto& app : content.applications)
    if (excludedBundleIds.count(app.bundleIdentifier)) excluded.push_back(app);
  plat::SCContentFilter filter{content.displays.front(), std::move(excluded), {}};

  plat::SCStreamConfiguration config;
  config.capturesAudio = true;
  config.sampleRate = SAMPLE_RATE;
  config.channelCount = CHANNELS;
  config.excludesCurrentProcessAudio = true;
  // No screen output is ever added, so the video side is as small as it can be.
  config.width = 2;
  config.height = 2;
  config.minimumFrameInterval = plat::CMTime{1, 1};

  // The sink, stream and queue live until the process ends; nothing is ever torn down.
  auto* sink = new AudioSink;
  plat::SCStream* stream = plat::streamCreate(filter, config, sink);
  auto* queue = new plat::WorkQueue("nuv.audio.tap", plat::WorkQueue::Serial);
  plat::SCError error;
  if (!plat::streamAddStreamOutput(stream, sink, plat::kSCStreamOutputTypeAudio, queue, &error))
    fail("could not start audio capture: " + error.localizedDescription, error);
  if (auto failed = startCapture(stream)) fail("could not start audio capture: " + failed->localizedDescription, *failed);

  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace tap
