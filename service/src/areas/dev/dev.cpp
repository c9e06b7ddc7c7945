// Development helpers, present only when the service runs with --dev-outbox.
#include "areas/areas.h"

namespace qs {

Response dev_outbox(Ctx& ctx) { return Response::ok(ctx.app.outbox.entries()); }

}  // namespace qs
