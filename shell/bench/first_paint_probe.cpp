// Start-up probe: starts a program on the current X display and reports the milliseconds until its
// window shows coloured content in the top-left 415x900 area (where an unmanaged window maps).
// Both programs compared by the benchmark draw blue first content, so the same rule fits both.
// With PROBE_MIN_SAMPLES=N it waits until at least N sampled pixels (every second pixel of every
// second row) are coloured, which tells a full screen from a small logo.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {
bool has_coloured_pixels(XImage* image, long wanted, bool verbose) {
  long found = 0;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int red = static_cast<int>((pixel >> 16) & 0xff);
      const int blue = static_cast<int>(pixel & 0xff);
      if (blue - red > 60 && ++found >= wanted) return true;
    }
  }
  if (verbose) std::fprintf(stderr, "%ld coloured samples\n", found);
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_paint_probe PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "first_paint_probe: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display.get());
  const char* min_samples = std::getenv("PROBE_MIN_SAMPLES");
  const long wanted = min_samples ? std::max(1L, std::atol(min_samples)) : 1;
  const bool verbose = std::getenv("PROBE_VERBOSE") != nullptr;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  double elapsed_ms = -1;
  while (true) {
    const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (now > 60000) break;
    const auto destroy = [](XImage* i) { XDestroyImage(i); };  // a macro, so wrapped
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), root, 0, 0, 415, 900, AllPlanes, ZPixmap), destroy);
    if (image && has_coloured_pixels(image.get(), wanted, verbose)) {
      elapsed_ms = now;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (elapsed_ms < 0) {
    std::fprintf(stderr, "first_paint_probe: no content within 60 s\n");
    return 1;
  }
  std::printf("%.1f\n", elapsed_ms);
  return 0;
}
