// Helper programs (ffmpeg, ffprobe) run without blocking the event loop: started from an argument vector
// (never through a shell), at most a few at a time, each within a time limit.
#pragma once

#include "gobject_ptr.h"

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {

struct ProcessResult {
  bool started = false;    // false: the program could not be run at all
  bool timed_out = false;  // ended by the time limit
  int exit_status = -1;    // -1 unless it exited on its own
  std::string out;         // standard output
  std::string err;         // standard error (the last few kilobytes)
  std::string failure;     // why it could not be started
  bool ok() const { return started && !timed_out && exit_status == 0; }
};

class ProcessQueue {
 public:
  explicit ProcessQueue(int max_running) : max_running_(max_running) {}
  // Ends the programs still running; their callbacks are not called.
  ~ProcessQueue();
  ProcessQueue(const ProcessQueue&) = delete;
  ProcessQueue& operator=(const ProcessQueue&) = delete;

  using Done = std::function<void(ProcessResult)>;
  // Runs `argv` once a place is free; `done` is called on the event loop when it has ended.
  void run(std::vector<std::string> argv, int timeout_seconds, Done done);

 private:
  struct Job;
  void start_next();
  void start(std::shared_ptr<Job> job);
  static void on_communicated(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_timeout(gpointer data);
  void finish(Job* job, ProcessResult result);

  int max_running_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::vector<std::shared_ptr<Job>> running_;
};

// The full path of a program found on PATH, or "" when it is not installed.
std::string find_program(const char* name);

}  // namespace qs
