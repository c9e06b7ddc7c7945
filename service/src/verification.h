// One-time codes that prove a contact (login, registration, added e-mails and phones).
// Codes are random, stored only as a keyed digest, expire, allow a few attempts and work once; a new code for
// the same address and purpose ends the older ones. Sends and wrong codes are throttled (429).
#pragma once

#include "app.h"

#include <string>

namespace qs {

struct Verification {
  std::string id;
  std::string purpose;
  std::string target;
  std::int64_t user_id = 0;  // 0 when no account exists yet (registration)
  Json payload;
};

// Stores a new verification and delivers its code once the request commits; yields `verify_id`. Fails with
// 429 when the address or the client has had too many codes or too many wrong ones lately.
std::string start_verification(Ctx& ctx, const std::string& purpose, const std::string& target,
                               std::int64_t user_id, const Json& payload = Json::object());

// Looks a verification up without checking a code (resend); nullopt when unknown, used or of another purpose.
std::optional<Verification> find_verification(Ctx& ctx, const std::string& verify_id, const std::string& purpose);

// Checks and consumes a code. A wrong, expired, used or exhausted code fails with
// {"non_field_errors": ["Incorrect validation code."]}; each wrong guess counts even though the request fails.
Verification consume_code(Ctx& ctx, const std::string& verify_id, const std::string& code,
                          const std::string& purpose);

// consume_code with `verify_id` and `verify_token` taken from the request body.
Verification consume_code_from_body(Ctx& ctx, const std::string& purpose);

// Normalises a typed code the way the client sends it: trimmed and upper-cased.
std::string normalise_code(const std::string& code);

}  // namespace qs
