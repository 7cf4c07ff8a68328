// AXIsProcessTrustedWithOptions, CGPreflightPostEventAccess, CGRequestPostEventAccess, CGPreflightScreenCaptureAccess.
#pragma once

namespace plat {

bool axIsProcessTrustedWithOptions(bool prompt);  // kAXTrustedCheckOptionPrompt = prompt
bool preflightPostEventAccess();
bool requestPostEventAccess();  // may show the system's prompt
bool preflightScreenCaptureAccess();

}  // namespace plat
