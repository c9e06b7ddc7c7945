// Development helpers, present only when the service runs with --dev-outbox.
#include "areas/areas.h"

namespace qs {

namespace {

// GET /dev/outbox/
Response dev_outbox(Ctx& ctx) { return Response::ok(ctx.app.outbox.entries()); }

}  // namespace

std::vector<Route> dev_routes(const Config& config) {
  if (!config.dev_outbox) return {};
  return {Route{"GET", PathPattern("/dev/outbox/"), Access::Public, dev_outbox}};
}

}  // namespace qs
