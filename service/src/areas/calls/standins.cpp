// The stand-ins' pages and scripts, served from --standins-root: the meeting host at /meet/ (its external
// interface script, and the meeting page for every other name, which is the room) and the push service's
// page and worker scripts at /push/sdk/.
#include "areas/areas.h"
#include "static_files.h"

namespace qs {

namespace {

Response from_folder(Ctx& ctx, const char* folder, std::size_t prefix_length) {
  const std::string root = ctx.app.config.standins_root + "/" + folder;
  Response r = serve_static(root, ctx.req.path.substr(prefix_length - 1));
  // The meeting page runs inside the client's frame, which may come from another origin (the desktop shell).
  r.headers.emplace_back("Cross-Origin-Resource-Policy", "cross-origin");
  return r;
}

// GET /meet/{name} : a file of the meeting host, or the meeting page of room {name}.
Response meeting_file(Ctx& ctx) { return from_folder(ctx, "meet", sizeof("/meet/") - 1); }

// GET /push/sdk/{name}
Response push_file(Ctx& ctx) { return from_folder(ctx, "push", sizeof("/push/sdk/") - 1); }

}  // namespace

std::vector<Route> standin_routes() {
  return {Route{"GET", PathPattern("/meet/{name}"), Access::Public, meeting_file},
          Route{"GET", PathPattern("/push/sdk/{name}"), Access::Public, push_file}};
}

}  // namespace qs
