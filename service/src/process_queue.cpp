/*
 * Runs external programs in the background, at most max_running_ at once, in the order they were
 * queued. run puts a job on waiting_, start_next moves jobs to running_ while there is room, and
 * start spawns each one with piped output, reads that output asynchronously and can arm a timer
 * that kills it. on_communicated turns the output into a ProcessResult, and finish drops the job,
 * starts the next one and only then calls its done.
 */
#include "process_queue.h"

#include <algorithm>

namespace qs {

namespace {
constexpr std::size_t kKeptErrorBytes = 4096;
}

struct ProcessQueue::Job {
  ProcessQueue* queue = nullptr;
  std::vector<std::string> argv;
  int timeout_seconds = 0;
  Done done;
  GObjectPtr<GSubprocess> process;
  GObjectPtr<GCancellable> cancel;
  guint timer = 0;
  bool timed_out = false;
};

std::string find_program(const char* name) {
  g_autofree char* path = g_find_program_in_path(name);
  return path ? path : "";
}

// Waiting jobs are dropped without their done being called. Running jobs lose their timer and
// their done, and are cancelled and killed.
ProcessQueue::~ProcessQueue() {
  waiting_.clear();
  for (auto& job : running_) {
    if (job->timer) g_source_remove(job->timer);
    job->timer = 0;
    job->done = nullptr;
    g_cancellable_cancel(job->cancel.get());
    g_subprocess_force_exit(job->process.get());
  }
  // The pending communicate calls hold their own references; what they would call back into is gone, so they
  // are cancelled above and find `queue` cleared.
  for (auto& job : running_) job->queue = nullptr;
}

void ProcessQueue::run(std::vector<std::string> argv, int timeout_seconds, Done done) {
  auto job = std::make_shared<Job>();
  job->queue = this;
  job->argv = std::move(argv);
  job->timeout_seconds = timeout_seconds;
  job->done = std::move(done);
  waiting_.push_back(std::move(job));
  start_next();
}

void ProcessQueue::start_next() {
  while (!waiting_.empty() && static_cast<int>(running_.size()) < max_running_) {
    auto job = waiting_.front();
    waiting_.pop_front();
    start(std::move(job));
  }
}

void ProcessQueue::start(std::shared_ptr<Job> job) {
  std::vector<const char*> argv;
  for (const auto& a : job->argv) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  // When the program cannot be started, done runs at once, still inside run, and the job never
  // takes a slot in running_.
  if (!process) {
    ProcessResult result;
    result.failure = error ? error->message : "cannot start " + job->argv.front();
    Done done = std::move(job->done);
    if (done) done(std::move(result));
    return;
  }
  job->process.reset(process);
  job->cancel.reset(g_cancellable_new());
  running_.push_back(job);
  // The job object travels with the call as a heap-held shared pointer, so it outlives the queue's list.
  auto* carried = new std::shared_ptr<Job>(job);
  g_subprocess_communicate_async(process, nullptr, job->cancel.get(), &ProcessQueue::on_communicated, carried);
  // A timeout of 0 or less means no limit. The timer gets the bare job pointer; running_ holds the
  // job until finish, and the timer is removed on completion or in the destructor.
  if (job->timeout_seconds > 0)
    job->timer = g_timeout_add_seconds(job->timeout_seconds, &ProcessQueue::on_timeout, job.get());
}

gboolean ProcessQueue::on_timeout(gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->timer = 0;
  job->timed_out = true;
  g_subprocess_force_exit(job->process.get());
  return G_SOURCE_REMOVE;
}

void ProcessQueue::on_communicated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Job>> carried(static_cast<std::shared_ptr<Job>*>(data));
  Job* job = carried->get();
  g_autoptr(GBytes) out = nullptr;
  g_autoptr(GBytes) err = nullptr;
  g_autoptr(GError) error = nullptr;
  const bool communicated = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, &error);
  // The carried pointer kept the job alive until here even after the queue was destroyed. A
  // cleared queue means nothing is reported.
  if (!job->queue) return;  // the queue is gone
  if (job->timer) g_source_remove(job->timer);
  job->timer = 0;

  ProcessResult r;
  r.started = true;
  r.timed_out = job->timed_out;
  auto text = [](GBytes* bytes) {
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    return std::string(data ? data : "", size);
  };
  r.out = text(out);
  r.err = text(err);
  // Keeps only the tail: for 5000 bytes of stderr, bytes 904 to 4999 are kept.
  if (r.err.size() > kKeptErrorBytes) r.err = r.err.substr(r.err.size() - kKeptErrorBytes);
  if (!communicated) {
    r.failure = error ? error->message : "lost the program's output";
    // The program may still run; it has no use now.
    g_subprocess_force_exit(job->process.get());
  } else if (!job->timed_out && g_subprocess_get_if_exited(job->process.get())) {
    r.exit_status = g_subprocess_get_exit_status(job->process.get());
  }
  job->queue->finish(job, std::move(r));
}

void ProcessQueue::finish(Job* job, ProcessResult result) {
  auto it = std::find_if(running_.begin(), running_.end(), [job](const auto& j) { return j.get() == job; });
  std::shared_ptr<Job> keep;
  if (it != running_.end()) {
    keep = *it;
    running_.erase(it);
  }
  Done done = std::move(job->done);
  // keep holds the job until this returns, so `job` stays valid. The next waiting job starts
  // before done runs.
  start_next();
  if (done) done(std::move(result));
}

}  // namespace qs
