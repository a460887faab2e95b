// Whether the display the environment names can be used: an unattended run that finds none
// runs on the offscreen platform instead of failing to start, or of waiting for ever on an
// X server that takes the connection and never answers (a stopped one, say).
#pragma once

#include <chrono>
#include <string>

namespace flvx {

enum class DisplayAnswer {
  kNone,     // no display named, or none there (nothing listens, the connection is refused)
  kAnswers,  // a Wayland display, or an X server that answered the connection's set-up
  kSilent,   // an X server took the connection and did not answer within the bound
};

// Asks the X display `display` ("[host]:N[.screen]": ":N" and "unix:N" are the local socket,
// in the file system or the abstract namespace; another host is reached by TCP on port
// 6000 + N) to set up a connection, and waits at most `bound` for its first reply.
DisplayAnswer AskXDisplay(const std::string& display, std::chrono::milliseconds bound);

// The display of the environment: $WAYLAND_DISPLAY answers; else $DISPLAY as AskXDisplay
// finds it (kNone when neither is set).
DisplayAnswer AskDisplay(std::chrono::milliseconds bound);

}  // namespace flvx
