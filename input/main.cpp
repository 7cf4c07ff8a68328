// nuv-mac-input: hands and eyes on the desktop for the host, over standard input and output.
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/channel.h"
#include "core/helper.h"
#include "platform/process.h"

int main() {
  // Before any thread starts, so that every thread inherits it: the helper ends on SIGTERM,
  // SIGINT and SIGHUP through its shutdown, on a thread of its own, never in a handler.
  plat::holdEndingSignals();
#ifdef __GLIBC__
  // A screenshot's buffers (encoder output, Base64, the reply line) are megabytes each, made and
  // freed once a request. By default glibc gives such blocks back to the kernel until one large
  // picture has raised its thresholds, and the page faults and zeroing of fresh memory then cost
  // about a quarter of a full-size screenshot. These are the bounds glibc's own adjustment
  // reaches, set from the start: a fresh helper is as fast as one that has taken a large picture.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  std::string error;
  if (!plat::platformStart(&error)) {
    log(error);
    return 2;
  }
  runHelper();
}
