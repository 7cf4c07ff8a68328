// The sink that receives the stream's audio, and the program's two output channels.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "tap.h"

namespace tap {

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The host may hand us a non-blocking pipe; wait for room rather than lose samples.
      pollfd w{fd, POLLOUT, 0};
      ::poll(&w, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void emit(const nlohmann::json& object) {
  std::string line;
  try {
    line = object.dump();  // throws on text that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    return;
  }
  line += '\n';
  writeAll(2, line.data(), line.size());
}

void fail(const std::string& message) {
  emit({{"event", "error"}, {"message", message}});
  plat::exitNow(1);
}

void fail(const std::string& message, const plat::SCError& cause) {
  nlohmann::json event = {{"event", "error"}, {"message", message}};
  if (!cause.domain.empty()) {
    // Every value of a status line is a string.
    event["domain"] = cause.domain;
    event["code"] = std::to_string(cause.code);
  }
  emit(event);
  plat::exitNow(1);
}

void AudioSink::streamDidOutputSampleBuffer(plat::SCStream*, plat::CMSampleBuffer* sampleBuffer,
                                            plat::SCStreamOutputType type) {
  if (type != plat::kSCStreamOutputTypeAudio || !plat::sampleBufferIsValid(sampleBuffer)) return;
  if (!interleavedFloat32(sampleBuffer, pcm)) return;
  if (!announcedReady) {
    announcedReady = true;
    emit({{"event", "ready"}});
  }
  // The host closing its end is how it stops listening: a quiet exit, not an error.
  if (!writeAll(out, pcm.data(), pcm.bytes())) plat::exitNow(0);
  pcm.clear();  // nothing of the capture service's is held between buffers
}

void AudioSink::streamDidStopWithError(plat::SCStream*, const plat::SCError& error) {
  fail("stream stopped: " + error.localizedDescription, error);
}

}  // namespace tap
