// nuv-mac-input: hands and eyes on the desktop for the host, over standard input and output.
#include <string>

#include "core/channel.h"
#include "core/helper.h"
#include "platform/process.h"

int main() {
  std::string error;
  if (!plat::platformStart(&error)) {
    log(error);
    return 2;
  }
  runHelper();
}
