// Media uploads: files sent in 2 MiB chunks that are appended in order and can be resumed, single files, and
// the replacement of a stored file. Videos sent to the convert endpoints are stored as MP4.
#include "areas/storage/storage.h"
#include "tokens.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace qs {

namespace {

// Upper bound on the bytes read from a text form field such as chunk_num or filename.
constexpr std::size_t kMaxFieldBytes = 1024;

// The answer of a request whose file is stored after the request's transaction (conversion may take minutes).
using Finish = std::function<void(Outcome, const std::shared_ptr<LaterAnswer>&)>;

// Defers the work on a received file until the request's transaction ends. On rollback the file is
// unlinked, so a refused request leaves no stray bytes. On commit store_incoming runs, and finish
// turns its Outcome into the deferred answer. Because the file is recorded only after commit, the
// upload's own row changes are already saved when storing starts. App is captured by reference and
// the rest by value, since the callbacks outlive ctx.
Response store_later(Ctx& ctx, Store store, Incoming incoming, std::optional<std::string> replace_id,
                     Finish finish) {
  auto later = std::make_shared<LaterAnswer>();
  App& app = ctx.app;
  const std::int64_t user_id = ctx.user().user_id;
  const std::string path = incoming.path;
  ctx.after_rollback([path] { g_unlink(path.c_str()); });
  ctx.after_commit([&app, user_id, store, incoming, replace_id, finish, later] {
    store_incoming(app, user_id, store, incoming, replace_id,
                   [finish, later](Outcome outcome) { finish(std::move(outcome), later); });
  });
  return Response::deferred(later);
}

// Answers with the link of the stored file, or with the refusal that explains why there is none.
void answer_link(Outcome outcome, const std::shared_ptr<LaterAnswer>& later, const App& app) {
  later->finish(outcome.file ? Response::ok({{"link", file_link(app, *outcome.file)}}) : outcome.refusal);
}

// Only the first part of the field is used; a form without it is refused with 400.
const FormPart& required_file(const MultipartForm& form, const char* field) {
  const FormPart* part = form.first(field);
  if (!part) throw storage_refusal(400, std::string("The form has no file in the field `") + field + "`.");
  return *part;
}

// A chunk's parameters come as form fields or in the query.
std::optional<std::string> chunk_field(const Ctx& ctx, const MultipartForm& form, const char* name) {
  // A form field wins over a query parameter of the same name.
  if (auto value = form.text(name, kMaxFieldBytes)) return value;
  if (auto it = ctx.req.query.find(name); it != ctx.req.query.end()) return it->second;
  return std::nullopt;
}

// Accepts only a plain non-negative decimal that fills the whole text: "12" gives 12, while "12a",
// "-3", "" or a missing value give 400.
std::int64_t whole_number(const std::optional<std::string>& text, const char* name) {
  std::int64_t v = -1;
  if (!text) throw storage_refusal(400, std::string("`") + name + "` is missing.");
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size() || v < 0)
    throw storage_refusal(400, std::string("`") + name + "` must be a whole number.");
  return v;
}

// Closes the descriptor when it goes out of scope, so the throws in append_chunk do not leak it.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A full disk becomes 507 so clients can tell it from other write errors, which become 500.
ApiError write_failure(int error) {
  if (error == ENOSPC) return storage_refusal(507, "Storage full: the service has no room for this chunk.");
  return storage_refusal(500, "The chunk could not be stored.");
}

// Appends the chunk after the first `kept` bytes of the upload's file. Bytes past `kept` are what an earlier
// attempt wrote without recording it; they are cut off first, so a chunk is never in the file twice.
void append_chunk(const std::string& path, std::int64_t kept, const FormPart& chunk) {
  // O_CREAT without O_TRUNC keeps the chunks already written; the first chunk creates the file.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw write_failure(errno);
  const off_t present = lseek(fd.get(), 0, SEEK_END);
  // The file is shorter than the bytes already recorded, so earlier chunks are lost and resuming
  // cannot work.
  if (present < kept) throw storage_refusal(410, "The data of this upload is gone; upload the file again.");
  // For example, with kept at 4 MiB and a 5 MiB file left by a write whose database update rolled
  // back, the file is cut back to 4 MiB and writing starts there.
  if (ftruncate(fd.get(), kept) != 0 || lseek(fd.get(), kept, SEEK_SET) != kept) throw write_failure(errno);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.data.get(), &size));
  while (size > 0) {
    const ssize_t n = write(fd.get(), data, size);
    // write may be interrupted or may write only part, so the loop retries and advances by what
    // was written. A zero-byte write counts as EIO so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw write_failure(n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<gsize>(n);
  }
}

// Column indices in the order of own_upload's SELECT; the two must change together.
enum { kUpUserId, kUpConvert, kUpTotal, kUpReceivedChunks, kUpReceivedBytes, kUpState, kUpErrorStatus,
       kUpErrorDetail, kUpFileId };
struct Upload {
  std::string id;
  bool convert = false;
  std::int64_t total = 0, received_chunks = 0, received_bytes = 0;
  std::string state;
  int error_status = 0;
  std::string error_detail;
  std::optional<std::string> file_id;
};

// The caller's upload; someone else's upload id is as unknown as a made-up one.
Upload own_upload(Ctx& ctx, const std::string& id) {
  auto s = ctx.db.query(
      "SELECT user_id, to_convert, total_chunks, received_chunks, received_bytes, state, error_status, "
      "error_detail, file_id FROM uploads WHERE id = ?",
      id);
  // A missing row and another user's row give the same 404, so upload ids of others cannot be
  // probed.
  if (!s.step() || s.i64(kUpUserId) != ctx.user().user_id) throw storage_refusal(404, "No such upload.");
  Upload u;
  u.id = id;
  u.convert = s.i64(kUpConvert) != 0;
  u.total = s.i64(kUpTotal);
  u.received_chunks = s.i64(kUpReceivedChunks);
  u.received_bytes = s.i64(kUpReceivedBytes);
  u.state = s.text(kUpState);
  // A failed upload with no recorded status is answered as 500.
  u.error_status = static_cast<int>(s.opt_i64(kUpErrorStatus).value_or(500));
  u.error_detail = s.opt_text(kUpErrorDetail).value_or("");
  u.file_id = s.opt_text(kUpFileId);
  return u;
}

// Pulls the "detail" text out of a refusal's JSON body so it can be kept with the failed upload;
// other bodies fall back to a generic text.
std::string refusal_detail(const Response& refusal) {
  const Json body = parse_json(refusal.body).value;
  return body.is_object() && body.contains("detail") && body["detail"].is_string() ? body["detail"].get<std::string>()
                                                                                  : "The file could not be stored.";
}

Json chunk_answer(const std::string& id, std::int64_t chunk_num, std::int64_t total) {
  return {{"id", id}, {"chunk_num", chunk_num}, {"total_chunks", total}};
}

// The answer to the last chunk of an upload that has ended: its link again, or why there is none.
Response ended_upload_answer(Ctx& ctx, const Upload& u) {
  // A failed upload replays its stored status and detail. A done upload whose file id is missing,
  // or whose file is no longer a live file of the caller, gives 410.
  if (u.state == "failed") return Response::json(u.error_status, {{"detail", u.error_detail}});
  const ApiError gone = storage_refusal(410, "The file of this upload was deleted.");
  if (!u.file_id) throw gone;
  try {
    const StoredFile f = owned_file(ctx.db, ctx.user().user_id, Store::Simple, *u.file_id, false);
    return Response::ok({{"id", u.id}, {"link", file_link(ctx.app, f)}});
  } catch (const ApiError&) {
    // owned_file's 404 for a deleted file is reported as 410, because the upload itself did exist.
    throw gone;
  }
}

// POST /api-sfs/v1/app-media/[convert/]upload-chunks/ form {uploadfile, filename, chunk_num, total_chunks, id}
Response upload_chunk(Ctx& ctx, bool convert) {
  // Each request carries one chunk. It is checked, appended to the file under uploads/ and counted
  // in the uploads row. The last chunk moves the upload to "processing" and hands the file to
  // store_later, which answers once it is stored.
  const std::int64_t user_id = ctx.user().user_id;
  const auto form = MultipartForm::parse(ctx.req);
  const FormPart& chunk = required_file(form, "uploadfile");
  const std::int64_t chunk_num = whole_number(chunk_field(ctx, form, "chunk_num"), "chunk_num");
  const std::int64_t total = whole_number(chunk_field(ctx, form, "total_chunks"), "total_chunks");
  const auto id = chunk_field(ctx, form, "id");
  // Ceiling division. A 10 MiB limit gives (10,485,760 + 2,097,151) / 2,097,152 = 5 chunks, and an
  // 11 MiB limit gives 6.
  const std::int64_t max_chunks = (ctx.app.config.max_file_bytes + kChunkBytes - 1) / kChunkBytes;
  const auto size = static_cast<std::int64_t>(chunk.size());
  if (size > kChunkBytes)
    throw storage_refusal(413, "A chunk carries at most " + std::to_string(kChunkBytes) + " bytes; this one has " +
                                   std::to_string(size) + ".");
  if (size == 0) throw storage_refusal(400, "The chunk is empty.");
  if (total < 1) throw storage_refusal(400, "`total_chunks` must be at least 1.");
  if (total > max_chunks)
    throw storage_refusal(413, "The file is larger than the limit of " +
                                   std::to_string(ctx.app.config.max_file_bytes) + " bytes.");
  // Together with the check above, this keeps chunk_num in 0 … total − 1.
  if (chunk_num >= total) throw storage_refusal(400, "`chunk_num` must be below `total_chunks`.");

  Upload u;
  // Only chunk 0 may start an upload. The caller's stale uploads are dropped first. The display
  // name comes from the filename field, or else from the chunk part's own filename.
  if (!id || id->empty()) {
    if (chunk_num != 0) throw storage_refusal(400, "Send the upload `id` with every chunk after the first.");
    forget_stale_uploads(ctx.app, user_id);
    const auto filename = chunk_field(ctx, form, "filename");
    u.id = random_hex(12);
    u.convert = convert;
    u.total = total;
    u.state = "receiving";
    ctx.db.run(
        "INSERT INTO uploads (id, user_id, to_convert, filename, total_chunks, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
        u.id, user_id, convert, display_filename(filename ? *filename : chunk.filename.value_or("")), total,
        now_seconds());
  } else {
    u = own_upload(ctx, *id);
    // An upload keeps its conversion mode and chunk count from its first chunk; a request with
    // other values is refused rather than mixed in.
    if (u.convert != convert)
      throw storage_refusal(400, convert ? "This upload was started without conversion; send its chunks there."
                                         : "This upload was started for conversion; send its chunks there.");
    if (u.total != total)
      throw storage_refusal(400, "This upload has " + std::to_string(u.total) + " chunks, not " +
                                     std::to_string(total) + ".");
    // After an upload ends, resending the last chunk returns its result again, so a client that
    // lost the answer can recover it; any other chunk gets 409.
    if (u.state == "done" || u.state == "failed") {
      if (chunk_num == total - 1) return ended_upload_answer(ctx, u);
      throw storage_refusal(409, "This upload has ended.");
    }
    // Storing runs after the last chunk's transaction, so a repeat that arrives meanwhile must
    // wait instead of being appended.
    if (u.state == "processing")
      throw storage_refusal(409, "This upload is still being processed; send its last chunk again in a moment.");
    // Resuming sends the last chunk that was sent once more: it is accepted and not appended again.
    if (chunk_num == u.received_chunks - 1) return Response::ok(chunk_answer(u.id, chunk_num, total));
    // The body names the chunk to send next. For example, with 3 chunks received, chunk 5 gets 409
    // with expected_chunk_num 3, while chunk 2 is accepted without appending (see above).
    if (chunk_num != u.received_chunks) {
      ApiError e = storage_refusal(409, "Chunk " + std::to_string(chunk_num) + " is out of order: this upload "
                                        "expects chunk " + std::to_string(u.received_chunks) + ".");
      e.body["expected_chunk_num"] = u.received_chunks;
      throw e;
    }
  }

  // Counts every byte received so far plus this chunk against the size limit, and only this
  // chunk's bytes against the quota. For example, with 4 MiB received and a 2 MiB chunk, the file
  // size checked is 6 MiB and the quota grows by 2 MiB.
  check_room(ctx.db, ctx.app.config, user_id, u.received_bytes + size, size);
  const std::string path = storage_path(ctx.app, "uploads", u.id);
  // Appending after received_bytes, rather than at the end of the file, drops bytes of an attempt
  // whose row update was rolled back.
  append_chunk(path, u.received_bytes, chunk);
  const bool last = chunk_num == total - 1;
  ctx.db.run(
      "UPDATE uploads SET received_chunks = received_chunks + 1, received_bytes = received_bytes + ?, state = ?, "
      "updated_at = ? WHERE id = ?",
      size, last ? "processing" : "receiving", now_seconds(), u.id);
  if (!last) return Response::ok(chunk_answer(u.id, chunk_num, total));

  // The whole file is there: it is stored (and converted) after this transaction; the answer waits for it.
  std::string filename;
  // The filename is read from the row because only the first chunk's request carried it.
  auto s = ctx.db.query("SELECT filename FROM uploads WHERE id = ?", u.id);
  if (s.step()) filename = s.text(0);
  App& app = ctx.app;
  const std::string upload_id = u.id;
  // The callback runs after the request's transaction, so it opens its own to mark the upload done
  // with its file id, or failed with the status and detail. A database error there is only logged,
  // and the client still gets the outcome.
  return store_later(ctx, Store::Simple, Incoming{path, filename, convert}, std::nullopt,
                     [&app, upload_id](Outcome outcome, const std::shared_ptr<LaterAnswer>& later) {
                       try {
                         Transaction tx(app.db);
                         if (outcome.file)
                           app.db.run("UPDATE uploads SET state = 'done', file_id = ?, updated_at = ? WHERE id = ?",
                                      outcome.file->id, now_seconds(), upload_id);
                         else
                           app.db.run(
                               "UPDATE uploads SET state = 'failed', error_status = ?, error_detail = ?, "
                               "updated_at = ? WHERE id = ?",
                               outcome.refusal.status, refusal_detail(outcome.refusal),
                               now_seconds(), upload_id);
                         tx.commit();
                       } catch (const DbError& e) {
                         std::fprintf(stderr, "quorbit-service: recording the end of upload %s failed: %s\n",
                                      upload_id.c_str(), e.what());
                       }
                       if (outcome.file)
                         return later->finish(
                             Response::ok({{"id", upload_id}, {"link", file_link(app, *outcome.file)}}));
                       later->finish(outcome.refusal);
                     });
}

// POST /api-sfs/v1/app-media/[convert/]upload form {uploadfile}
Response upload_single(Ctx& ctx, bool convert) {
  // Saves the whole part under storage/incoming, then stores it after commit. The file's size is
  // checked both as the file size and as the bytes added to the quota.
  const auto form = MultipartForm::parse(ctx.req);
  const FormPart& file = required_file(form, "uploadfile");
  const auto size = static_cast<std::int64_t>(file.size());
  check_room(ctx.db, ctx.app.config, ctx.user().user_id, size, size);
  App& app = ctx.app;
  return store_later(ctx, Store::Simple,
                     Incoming{save_part(ctx.app, file), display_filename(file.filename.value_or("")), convert},
                     std::nullopt, [&app](Outcome outcome, const std::shared_ptr<LaterAnswer>& later) {
                       answer_link(std::move(outcome), later, app);
                     });
}

}  // namespace

Response media_upload_chunk(Ctx& ctx) { return upload_chunk(ctx, false); }
Response media_convert_chunk(Ctx& ctx) { return upload_chunk(ctx, true); }
Response media_upload(Ctx& ctx) { return upload_single(ctx, false); }
Response media_convert_upload(Ctx& ctx) { return upload_single(ctx, true); }

// PUT /api-sfs/v1/file/update?file_name=<last segment of the link> form {uploadfile}
Response sfs_file_update(Ctx& ctx) {
  const auto name = ctx.req.query.find("file_name");
  // A malformed name gets the same 404 as an unknown one.
  if (name == ctx.req.query.end() || !valid_media_name(name->second)) throw storage_refusal(404, "No such file.");
  const std::int64_t user_id = ctx.user().user_id;
  // Only a live file of the caller in the simple store can be replaced.
  auto s = ctx.db.query(
      "SELECT id FROM stored_files WHERE store = 'sfs' AND name = ? AND user_id = ? AND deleted_at IS NULL",
      name->second, user_id);
  if (!s.step()) throw storage_refusal(404, "No such file.");
  const std::string id = s.text(0);
  // The form is parsed only after the target is known to exist.
  const auto form = MultipartForm::parse(ctx.req);
  const FormPart& file = required_file(form, "uploadfile");
  const auto size = static_cast<std::int64_t>(file.size());
  // Passing the replaced id keeps the old file's bytes out of the quota. For example, replacing a
  // 3 MiB file with a 4 MiB one needs only 1 MiB of free room.
  check_room(ctx.db, ctx.app.config, user_id, size, size, id);
  App& app = ctx.app;
  // The record of id is replaced, and the answer carries the link of the new file.
  return store_later(ctx, Store::Simple,
                     Incoming{save_part(ctx.app, file), display_filename(file.filename.value_or("")), false}, id,
                     [&app](Outcome outcome, const std::shared_ptr<LaterAnswer>& later) {
                       answer_link(std::move(outcome), later, app);
                     });
}

}  // namespace qs
