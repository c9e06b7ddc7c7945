#pragma once

#include <webkit2/webkit2.h>

#include "document_table.h"

namespace quorbit {

// Answers every request of the private scheme from the document table.
void register_document_scheme(WebKitWebContext* context, const DocumentTable& table);

}  // namespace quorbit
