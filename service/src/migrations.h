#pragma once

#include "db.h"

namespace qs {

// Brings the schema to the newest version; each step runs in its own transaction and bumps user_version.
void migrate(Database& db);
int schema_version();

}  // namespace qs
