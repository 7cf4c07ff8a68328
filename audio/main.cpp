// nuv-audio-tap [--exclude <bundle-id>]...: what the computer plays, as PCM on standard output.
#include <string>

#include "platform/mainthread.h"
#include "platform/process.h"
#include "platform/queue.h"
#include "tap.h"

int main(int argc, char** argv) {
  std::string error;
  if (!plat::platformStart(&error)) tap::fail(error);
  // A closed output pipe must show up as a failed write (a quiet exit), not kill the process.
  plat::ignoreBrokenPipe();
  tap::excludedBundleIds = tap::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  tap::startInputWatcher();
  plat::runDetached([] { tap::run(); }, "nuv.audio.setup");
  plat::mainRunLoopRun();
}
