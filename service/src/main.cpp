// quorbit-service: the local service for the Quorbit client.
#include "app.h"
#include "areas/areas.h"
#include "server.h"

#include <glib-unix.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs for SIGINT and SIGTERM through the main loop. It stops the loop but returns
// G_SOURCE_CONTINUE, so the source stays installed until main removes it after g_main_loop_run
// returns.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = qs::parse_command_line(args);
  if (parsed.show_help) {
    std::fputs(qs::usage_text().c_str(), stdout);
    return 0;
  }
  // Exit status 2 marks a command-line error, 1 a failure thrown while starting or running, and 0
  // help, a created invitation or a clean stop.
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quorbit-service: %s\n%s", parsed.error.c_str(), qs::usage_text().c_str());
    return 2;
  }
  try {
    qs::App app(parsed.config);
    // Invitation mode only writes the code to the database and exits, before storage is prepared
    // or the server listens.
    if (parsed.config.create_invitation) {
      std::string code = qs::store_invitation(app.db, *parsed.config.create_invitation);
      std::printf("invitation code %s created\n", code.c_str());
      return 0;
    }
    qs::prepare_storage(app);
    qs::Server server(app);
    int port = server.listen(app.config.host, app.config.port);

    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    guint sigint = g_unix_signal_add(SIGINT, quit_loop, loop);
    guint sigterm = g_unix_signal_add(SIGTERM, quit_loop, loop);
    std::string shown_host = app.config.host.find(':') != std::string::npos ? "[" + app.config.host + "]"
                                                                            : app.config.host;
    std::printf("quorbit-service listening on http://%s:%d\n", shown_host.c_str(), port);
    std::fflush(stdout);
    g_main_loop_run(loop);
    g_source_remove(sigint);
    g_source_remove(sigterm);
    std::printf("quorbit-service stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorbit-service: %s\n", e.what());
    return 1;
  }
}
