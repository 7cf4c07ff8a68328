// ScreenCaptureKit: SCShareableContent getShareableContent..., SCContentFilter initWithDisplay:excludingApplications:exceptingWindows:, SCStreamConfiguration, SCScreenshotManager captureImageWithFilter:..., SCStream init/addStreamOutput:/startCapture, SCStreamOutput and SCStreamDelegate.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "image.h"
#include "media.h"
#include "queue.h"

namespace plat {

// An NSError as the callers use it: its localised description for messages, and its domain and
// code for diagnostics (what a check can match, unlike the text).
struct SCError {
  std::string localizedDescription;
  std::string domain{};
  int64_t code = 0;
};

// The service's answer when this process may not record the screen (SCStreamErrorDomain,
// SCStreamErrorUserDeclined).
inline constexpr const char* SC_STREAM_ERROR_DOMAIN = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
inline constexpr int64_t SC_STREAM_ERROR_USER_DECLINED = -3801;

struct SCDisplay {
  uint32_t displayID = 0;
  Rect frame;  // global points, top-left origin
};

struct SCRunningApplication {
  int32_t processID = 0;
  std::string bundleIdentifier;
  std::string applicationName;
};

struct SCShareableContent {
  std::vector<SCDisplay> displays;              // service order
  std::vector<SCRunningApplication> applications;
};

// Completes once, on a service thread, with content or an error.
using ShareableContentHandler = std::function<void(std::shared_ptr<const SCShareableContent>, std::optional<SCError>)>;
void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ShareableContentHandler handler);

struct SCContentFilter {
  SCDisplay display;
  std::vector<SCRunningApplication> excludingApplications;
  std::vector<uint32_t> exceptingWindows;
};

struct CMTime {
  int64_t value = 0;
  int32_t timescale = 0;
};

// Default values as the service gives them; callers set what they need.
struct SCStreamConfiguration {
  Rect sourceRect{0, 0, 0, 0};  // display-relative points; empty means the whole display
  size_t width = 1920;           // output pixels
  size_t height = 1080;
  bool showsCursor = true;
  bool preservesAspectRatio = true;
  int captureResolution = 0;  // 0 automatic, 1 best, 2 nominal
  bool capturesAudio = false;
  bool excludesCurrentProcessAudio = false;
  int sampleRate = 48000;
  int channelCount = 2;
  CMTime minimumFrameInterval{0, 0};
};

// SCScreenshotManager (macOS 14): completes once, on a service thread, with an image or an error.
using CaptureImageHandler = std::function<void(ImageRef, std::optional<SCError>)>;
void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& config, CaptureImageHandler handler);

// Streams.
enum SCStreamOutputType : int32_t { kSCStreamOutputTypeScreen = 0, kSCStreamOutputTypeAudio = 1 };

struct SCStream;

class SCStreamOutput {
 public:
  virtual ~SCStreamOutput() = default;
  // Runs on the sample handler queue, one buffer at a time. The buffer lives for the call.
  virtual void streamDidOutputSampleBuffer(SCStream* stream, CMSampleBuffer* sampleBuffer, SCStreamOutputType type) = 0;
};

class SCStreamDelegate {
 public:
  virtual ~SCStreamDelegate() = default;
  virtual void streamDidStopWithError(SCStream* stream, const SCError& error) = 0;
};

SCStream* streamCreate(const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate);
// False with `error` filled when the output cannot be added.
bool streamAddStreamOutput(SCStream* stream, SCStreamOutput* output, SCStreamOutputType type,
                           WorkQueue* sampleHandlerQueue, SCError* error);
// Completes once with no error when the capture runs.
void streamStartCapture(SCStream* stream, std::function<void(std::optional<SCError>)> completion);

}  // namespace plat
