// The digital-market products list. Chat customisation reads the caller's owned backgrounds from it; the
// products themselves and their purchases are written by the marketplace.
#include "areas/chat_extras/chat_extras.h"

#include "json_fields.h"

#include <optional>

namespace qs {

namespace {

constexpr std::int64_t kPageSize = 100;
constexpr std::int64_t kMaxPage = 10'000;

// A small non-negative integer query parameter; absent or empty reads as nullopt.
std::optional<std::int64_t> query_number(const Request& req, const char* key, std::int64_t max) {
  const std::string text = query_text(req, key, 6);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw member_error(key, "must be a whole number");
    value = value * 10 + (c - '0');
  }
  if (value > max) throw member_error(key, "must be at most " + std::to_string(max));
  return value;
}

}  // namespace

// GET /digital_market/v1/products/ ?filter_by (0 owned, 1 free, 2 free for premium) &type (0 background,
// 1 stickers, 2 reactions) &count (page, from 0)
// Everyone sees approved products; their own and the ones they own they see whatever the review says.
Response products_list(Ctx& ctx) {
  const auto filter = query_number(ctx.req, "filter_by", 2);
  const auto type = query_number(ctx.req, "type", 2);
  const std::int64_t page = query_number(ctx.req, "count", kMaxPage).value_or(0);
  const std::int64_t me = ctx.user().user_id;

  enum { kId, kName, kDescription, kType, kAmount, kFree, kFreePremium, kImage, kFile, kCreator, kStatus, kOwned };
  auto s = ctx.db.query(
      "SELECT p.id, p.name, p.description, p.type, p.amount, p.is_free, p.is_free_for_premium, p.image, p.file, "
      "u.username, p.status, EXISTS (SELECT 1 FROM product_owners o WHERE o.product_id = p.id AND o.user_id = ?1) "
      "AS owned FROM digital_products p JOIN users u ON u.id = p.creator_id "
      "WHERE (p.status = 1 OR p.creator_id = ?1 OR owned) "
      "AND (?2 IS NULL OR (?2 = 0 AND owned) OR (?2 = 1 AND p.is_free) OR (?2 = 2 AND p.is_free_for_premium)) "
      "AND (?3 IS NULL OR p.type = ?3) ORDER BY p.id DESC LIMIT ?4 OFFSET ?5",
      me, filter, type, kPageSize, page * kPageSize);
  Json data = Json::array();
  while (s.step())
    data.push_back({{"id", s.i64(kId)},
                    {"name", s.text(kName)},
                    {"description", s.text(kDescription)},
                    {"type", s.i64(kType)},
                    {"amount", s.i64(kAmount)},
                    {"is_free", s.i64(kFree) != 0},
                    {"is_free_for_premium", s.i64(kFreePremium) != 0},
                    {"media_content", {{"image", s.text(kImage)}}},
                    {"files", {{"file", s.text(kFile)}}},
                    {"creator", s.text(kCreator)},
                    {"status", s.i64(kStatus)},
                    {"is_owned", s.i64(kOwned) != 0}});
  return Response::ok({{"data", data}});
}

}  // namespace qs
