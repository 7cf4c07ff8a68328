// For the benchmarks on a real X server: run again inside a throw-away desktop session unless
// already in one, then use the X11 backend in this process.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"

// Returns only inside a session with the X11 backend chosen; 0 on success, else the exit status.
inline int enterDesktopSession(int argc, char** argv) {
  if (!std::getenv("NUV_DESKTOP_SESSION")) {
    std::string script = std::string(NUV_SOURCE_DIR) + "/scripts/desktop-session.sh";
    std::vector<char*> args{const_cast<char*>(script.c_str()), const_cast<char*>("--"), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(script.c_str(), args.data());
    std::perror("cannot start a desktop session");
    return 2;
  }
  std::string error;
  if (!plat::selectPlatform("x11", &error)) {
    std::fprintf(stderr, "no X11 backend: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
