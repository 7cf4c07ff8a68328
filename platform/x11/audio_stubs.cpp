// Placeholders of the X11 backend's audio operations until they are written: each answers as a
// missing service does.
#include "x11.h"

namespace plat::x11 {

SCStream* streamCreate(const SCContentFilter&, const SCStreamConfiguration&, SCStreamDelegate*) { return nullptr; }
bool streamAddStreamOutput(SCStream*, SCStreamOutput*, SCStreamOutputType, WorkQueue*, SCError*) { return false; }
void streamStartCapture(SCStream*, std::function<void(std::optional<SCError>)> completion) {
  completion(SCError{"audio capture is not available on X11 yet"});
}

}  // namespace plat::x11
