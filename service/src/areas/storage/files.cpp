// The file stores of a user: lists, batch uploads, deleting (in the distributed store recoverably, with
// recover and destroy), and the links themselves, served with ranges so that videos can be sought.
#include "areas/storage/storage.h"
#include "tokens.h"

#include <glib/gstdio.h>

#include <memory>

namespace qs {

namespace {

// Reads the `_id` query value; an absent or empty one is answered with 400. The returned reference
// points into the request's query map.
const std::string& file_id_param(const Ctx& ctx) {
  auto it = ctx.req.query.find("_id");
  if (it == ctx.req.query.end() || it->second.empty()) throw storage_refusal(400, "`_id` is missing.");
  return it->second;
}

Json records(const App& app, const std::vector<StoredFile>& files) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back(file_record(app, f));
  return list;
}

// Deletes the records now and their bytes once the deletion is committed.
void destroy(Ctx& ctx, const std::vector<StoredFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) {
    ctx.db.run("DELETE FROM stored_files WHERE id = ?", f.id);
    paths.push_back(storage_path(ctx.app, "files", f.disk_name));
  }
  // The bytes are unlinked only after commit, so a deletion that rolls back still finds its files
  // on disk.
  ctx.after_commit([paths] {
    for (const auto& p : paths) g_unlink(p.c_str());
  });
}

// Files of one batch are stored one after another; when one cannot be, the batch leaves nothing behind.
struct Batch {
  App* app = nullptr;
  std::int64_t user_id = 0;
  Store store = Store::Simple;
  std::vector<Incoming> items;
  // Index of the next item to store; the items from here on are temporary files not yet handed to
  // store_incoming.
  std::size_t next = 0;
  // The records already stored, removed again if a later item fails.
  std::vector<StoredFile> stored;
  // The deferred answer the request returned; it is finished once, with either the list or the
  // refusal.
  std::shared_ptr<LaterAnswer> later;
};

// Removes the temporary files not yet handed over, then deletes the stored records in a
// transaction of their own, and only then their bytes. A database error is logged and leaves those
// records and bytes in place.
void undo_batch(Batch& b) {
  for (std::size_t i = b.next; i < b.items.size(); ++i) g_unlink(b.items[i].path.c_str());
  try {
    Transaction tx(b.app->db);
    for (const auto& f : b.stored) b.app->db.run("DELETE FROM stored_files WHERE id = ?", f.id);
    tx.commit();
    for (const auto& f : b.stored) g_unlink(storage_path(*b.app, "files", f.disk_name).c_str());
  } catch (const DbError& e) {
    std::fprintf(stderr, "quorbit-service: undoing a batch upload failed: %s\n", e.what());
  }
}

// Stores one item per call and recurses from the completion callback, so the items are stored
// strictly in order. Example: of three items the second fails; `stored` holds the first and `next`
// is 2, so the undo unlinks the third item's temporary file and removes the first item's record
// and bytes.
void store_next(const std::shared_ptr<Batch>& b) {
  if (b->next == b->items.size()) return b->later->finish(Response::ok(records(*b->app, b->stored)));
  // `next` moves on before the call, so the undo after a failure starts past the item just handed
  // over.
  Incoming item = b->items[b->next++];
  // The callback holds the shared Batch, which keeps it alive until the chain ends.
  store_incoming(*b->app, b->user_id, b->store, item, std::nullopt, [b](Outcome outcome) {
    if (!outcome.file) {
      undo_batch(*b);
      return b->later->finish(outcome.refusal);
    }
    b->stored.push_back(*outcome.file);
    store_next(b);
  });
}

}  // namespace

// GET /api-{sfs,dfs}/v1/files/uploaded
template <Store S>
Response files_uploaded(Ctx& ctx) {
  return Response::ok(records(ctx.app, owned_files(ctx.db, ctx.user().user_id, S, false)));
}

// POST /api-{sfs,dfs}/v1/file/upload/batch form {uploadfiles, uploadfiles, ...}
template <Store S>
Response files_upload_batch(Ctx& ctx) {
  const auto form = MultipartForm::parse(ctx.req);
  const auto parts = form.all("uploadfiles");
  if (parts.empty()) throw storage_refusal(400, "The form has no file in the field `uploadfiles`.");
  // Room is checked for the largest file and for the sum before anything is saved: parts of 3 and
  // 5 MB give a largest of 5 and a total of 8.
  std::int64_t total = 0, largest = 0;
  for (const FormPart* part : parts) {
    const auto size = static_cast<std::int64_t>(part->size());
    total += size;
    largest = std::max(largest, size);
  }
  check_room(ctx.db, ctx.app.config, ctx.user().user_id, largest, total);

  auto batch = std::make_shared<Batch>();
  batch->app = &ctx.app;
  batch->user_id = ctx.user().user_id;
  batch->store = S;
  batch->later = std::make_shared<LaterAnswer>();
  // If the request rolls back, the temporary files are removed; the lambda reads `items` when it
  // runs, so it sees the parts saved below.
  ctx.after_rollback([batch] {
    for (const auto& item : batch->items) g_unlink(item.path.c_str());
  });
  for (const FormPart* part : parts)
    batch->items.push_back(Incoming{save_part(ctx.app, *part), display_filename(part->filename.value_or("")), false});
  // Storing starts only after commit and runs on its own; the response waits in `later` until the
  // batch ends.
  ctx.after_commit([batch] { store_next(batch); });
  return Response::deferred(batch->later);
}

// DELETE /api-sfs/v1/file/delete?_id=   (gone for good)
// DELETE /api-dfs/v1/file/delete?_id=   (kept among the deleted files until recovered or destroyed)
template <Store S>
Response file_delete(Ctx& ctx) {
  // `false` looks among live files only, so a file already among the deleted files is not found
  // here.
  const StoredFile f = owned_file(ctx.db, ctx.user().user_id, S, file_id_param(ctx), false);
  if constexpr (S == Store::Distributed) {
    ctx.db.run("UPDATE stored_files SET deleted_at = ? WHERE id = ?", now_seconds(), f.id);
    return Response::ok({{"id", f.id}, {"detail", "The file was moved to the deleted files."}});
  } else {
    destroy(ctx, {f});
    return Response::ok({{"id", f.id}, {"detail", "The file was deleted."}});
  }
}

// DELETE /api-dfs/v1/file/delete-all
Response dfs_delete_all(Ctx& ctx) {
  // Only the caller's live distributed files change; `deleted` counts the rows touched.
  const int n = ctx.db.run(
      "UPDATE stored_files SET deleted_at = ? WHERE user_id = ? AND store = 'dfs' AND deleted_at IS NULL",
      now_seconds(), ctx.user().user_id);
  return Response::ok({{"deleted", n}});
}

// GET /api-dfs/v1/files/deleted
Response dfs_files_deleted(Ctx& ctx) {
  return Response::ok(records(ctx.app, owned_files(ctx.db, ctx.user().user_id, Store::Distributed, true)));
}

// POST /api-dfs/v1/file/recover?_id=
Response dfs_recover(Ctx& ctx) {
  StoredFile f = owned_file(ctx.db, ctx.user().user_id, Store::Distributed, file_id_param(ctx), true);
  ctx.db.run("UPDATE stored_files SET deleted_at = NULL WHERE id = ?", f.id);
  // The returned record must show the file as live again.
  f.deleted_at.reset();
  return Response::ok(file_record(ctx.app, f));
}

// POST /api-dfs/v1/file/recover-all
Response dfs_recover_all(Ctx& ctx) {
  auto files = owned_files(ctx.db, ctx.user().user_id, Store::Distributed, true);
  for (auto& f : files) {
    ctx.db.run("UPDATE stored_files SET deleted_at = NULL WHERE id = ?", f.id);
    f.deleted_at.reset();
  }
  return Response::ok(records(ctx.app, files));
}

// DELETE /api-dfs/v1/file/destroy?_id=   (a deleted or a live file)
Response dfs_destroy(Ctx& ctx) {
  const std::string& id = file_id_param(ctx);
  const std::int64_t user_id = ctx.user().user_id;
  StoredFile f;
  // A deleted file is looked for first, then a live one; when neither exists, the error from the
  // second lookup goes out.
  try {
    f = owned_file(ctx.db, user_id, Store::Distributed, id, true);
  } catch (const ApiError&) {
    f = owned_file(ctx.db, user_id, Store::Distributed, id, false);
  }
  destroy(ctx, {f});
  return Response::ok({{"id", f.id}, {"detail", "The file was destroyed."}});
}

// DELETE /api-dfs/v1/files/destroy   (every deleted file)
Response dfs_destroy_all(Ctx& ctx) {
  // Only files already among the deleted files are destroyed; live ones stay.
  const auto files = owned_files(ctx.db, ctx.user().user_id, Store::Distributed, true);
  destroy(ctx, files);
  return Response::ok({{"destroyed", files.size()}});
}

// GET (and HEAD) /api-{sfs,dfs}/v1/media/{kind}/{name}: public, as links are put into pages; the random name
// is what keeps a file from strangers.
template <Store S>
Response media_get(Ctx& ctx) {
  const std::string& name = ctx.param("name");
  std::optional<StoredFile> f;
  // An invalid name gets the same 404 as an unknown one, without touching the database.
  if (valid_media_name(name)) f = linked_file(ctx.db, S, ctx.param("kind"), name);
  if (!f) throw storage_refusal(404, "No such file.");
  g_autoptr(GError) error = nullptr;
  // The file is mapped rather than read, and a range answer slices the same bytes instead of
  // copying them.
  g_autoptr(GMappedFile) mapped = g_mapped_file_new(storage_path(ctx.app, "files", f->disk_name).c_str(), FALSE, &error);
  if (!mapped) throw std::runtime_error("cannot open stored file " + f->id + ": " + error->message);
  BytesPtr whole = own_bytes(g_mapped_file_get_bytes(mapped));
  const auto size = static_cast<std::int64_t>(g_bytes_get_size(whole.get()));

  Response r;
  r.content_type = f->mime_type;  // sniffed when it was stored
  // With first 0 and last 99 on a 1000-byte file, the answer is 206 with Content-Range bytes
  // 0-99/1000 and 100 bytes, since both ends are inclusive.
  const ByteRange range = parse_range(ctx.req.header("range"), size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    r = Response::json(416, {{"detail", "The range lies outside the file."}});
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
  } else if (range.kind == ByteRange::Kind::Satisfiable) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" + std::to_string(size));
    r.shared_body = own_bytes(g_bytes_new_from_bytes(whole.get(), static_cast<gsize>(range.first),
                                                     static_cast<gsize>(range.last - range.first + 1)));
  } else {
    // Without a usable range the whole file goes out, with the response's default status.
    r.shared_body = whole;
  }
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // A file opened on its own (an HTML page, an SVG picture) runs no script in this service's origin.
  r.headers.emplace_back("Content-Security-Policy", "sandbox");
  // Browsers may keep the file for a day (86400 seconds), but shared caches may not.
  r.headers.emplace_back("Cache-Control", "private, max-age=86400");
  return r;
}

// The templates are defined in this file, so the variants for both stores are instantiated
// explicitly for use from other files.
template Response files_uploaded<Store::Simple>(Ctx&);
template Response files_uploaded<Store::Distributed>(Ctx&);
template Response files_upload_batch<Store::Simple>(Ctx&);
template Response files_upload_batch<Store::Distributed>(Ctx&);
template Response file_delete<Store::Simple>(Ctx&);
template Response file_delete<Store::Distributed>(Ctx&);
template Response media_get<Store::Simple>(Ctx&);
template Response media_get<Store::Distributed>(Ctx&);

}  // namespace qs
