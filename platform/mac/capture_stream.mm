// ScreenCaptureKit streams: SCStream initWithFilter:configuration:delegate:, addStreamOutput:type:sampleHandlerQueue:error:,
// startCaptureWithCompletionHandler:, and the SCStreamOutput and SCStreamDelegate protocols.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include "mac.h"
#include "../deadline.h"

// Hands the stream's sample buffers and its stop to the seam's output and delegate.
@interface NuvStreamGlue : NSObject <SCStreamOutput, SCStreamDelegate>
@property(nonatomic, assign) plat::SCStream* seamStream;
@property(nonatomic, assign) plat::SCStreamOutput* output;
@property(nonatomic, assign) plat::SCStreamDelegate* delegate;
@end

@implementation NuvStreamGlue

- (void)stream:(SCStream*)stream didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer ofType:(SCStreamOutputType)type {
  @autoreleasepool {
    plat::SCStreamOutput* output = _output;
    if (!output) return;
    plat::mac::MacSampleBuffer buffer(sampleBuffer);  // borrowed for this call only
    output->streamDidOutputSampleBuffer(_seamStream, &buffer, plat::SCStreamOutputType(type));
  }
}

- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error {
  @autoreleasepool {
    if (plat::SCStreamDelegate* delegate = _delegate)
      delegate->streamDidStopWithError(_seamStream, plat::mac::errorOf(error, "The stream stopped."));
  }
}

@end

namespace plat::mac {
namespace {

// A stream and everything it needs, alive for the process (the audio helper never stops it).
struct MacStream final : SCStream {
  ::SCStream* stream = nil;
  NuvStreamGlue* glue = nil;  // the stream holds its delegate weakly
  dispatch_queue_t queue = nil;
  std::string failure;  // why there is no stream, for the next call to report
};

MacStream* record(SCStream* s) { return static_cast<MacStream*>(s); }

}  // namespace

SCStream* streamCreate(const SCContentFilter& filter, const SCStreamConfiguration& config, SCStreamDelegate* delegate) {
  @autoreleasepool {
    auto* s = new MacStream;
    s->glue = [[NuvStreamGlue alloc] init];
    s->glue.seamStream = s;
    s->glue.delegate = delegate;
    ::SCStreamConfiguration* configuration = configurationOf(config);
    // The filter needs the service's objects; the caller is a set-up task that may wait for them.
    __block ::SCContentFilter* resolved = nil;
    __block NSError* failure = nil;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    resolveFilter(filter, ^(::SCContentFilter* f, NSError* error) {
      resolved = f;
      failure = error;
      dispatch_semaphore_signal(done);
    });
    // The block keeps its __block variables alive, so an answer after the deadline writes nothing of ours.
    const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(CAPTURE_ANSWER_WAIT).count();
    if (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, limit)) != 0) {
      s->failure = CAPTURE_NO_ANSWER;
      return s;
    }
    if (!resolved) {
      s->failure = errorOf(failure, "The display is no longer available.").localizedDescription;
      return s;
    }
    s->stream = [[::SCStream alloc] initWithFilter:resolved configuration:configuration delegate:s->glue];
    if (!s->stream) s->failure = "The stream could not be created.";
    return s;
  }
}

bool streamAddStreamOutput(SCStream* stream, SCStreamOutput* output, SCStreamOutputType type, WorkQueue* sampleHandlerQueue,
                           SCError* error) {
  @autoreleasepool {
    auto refuse = [&](std::string why) {
      if (error) *error = SCError{std::move(why)};
      return false;
    };
    MacStream* s = record(stream);
    if (!s || !output || !sampleHandlerQueue) return refuse("The stream output or its queue is missing.");
    if (!s->stream) return refuse(s->failure);
    // The service wants a dispatch queue: a serial one under the seam queue's label serves as it.
    if (!s->queue) s->queue = dispatch_queue_create(sampleHandlerQueue->label().c_str(), DISPATCH_QUEUE_SERIAL);
    s->glue.output = output;
    NSError* failure = nil;
    if (![s->stream addStreamOutput:s->glue type:(::SCStreamOutputType)type sampleHandlerQueue:s->queue error:&failure]) {
      s->glue.output = nullptr;
      return refuse(errorOf(failure, "The stream output could not be added.").localizedDescription);
    }
    return true;
  }
}

void streamStartCapture(SCStream* stream, std::function<void(std::optional<SCError>)> completion) {
  @autoreleasepool {
    MacStream* s = record(stream);
    if (!s || !s->stream) {
      std::string why = s ? s->failure : "There is no stream.";
      runDetached([completion, why] { completion(SCError{why}); }, "sck.stream");
      return;
    }
    [s->stream startCaptureWithCompletionHandler:^(NSError* error) {
      @autoreleasepool {
        if (error)
          completion(errorOf(error, "The capture did not start."));
        else
          completion(std::nullopt);
      }
    }];
  }
}

}  // namespace plat::mac
