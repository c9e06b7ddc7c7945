// The storage area: files of users in the simple store (/api-sfs, also media of messages) and the distributed
// store (/api-dfs, with a recoverable delete). Bytes live under <data-dir>/storage/ in files named by random
// ids; nothing a client sends chooses a path on disk.
#pragma once

#include "app.h"
#include "areas/storage/media.h"
#include "multipart_form.h"

#include <functional>
#include <optional>
#include <string>

namespace qs {

enum class Store { Simple, Distributed };

const char* store_code(Store store);  // "sfs" / "dfs", as stored
const char* store_base(Store store);  // "/api-sfs" / "/api-dfs"

// A 2 MiB piece of a file, as clients cut them; a chunk request may carry this much form around it.
inline constexpr std::int64_t kChunkBytes = 2 * 1024 * 1024;
inline constexpr std::int64_t kFormOverhead = 64 * 1024;

struct StoredFile {
  std::string id;
  std::int64_t user_id = 0;
  Store store = Store::Simple;
  std::string kind;
  std::string name;  // the link's last segment
  std::string filename;
  std::string mime_type;
  std::int64_t size = 0;
  std::int64_t created_at = 0;
  std::string disk_name;
  std::optional<std::int64_t> deleted_at;
};

// Folders below <data-dir>/storage: "files", "uploads" (chunked uploads in progress), "incoming".
std::string storage_path(const App& app, const char* folder, const std::string& file = "");

std::string file_link(const App& app, const StoredFile& file);
// The record clients see: {id, filename, link, size, creation_date, expire_date}.
Json file_record(const App& app, const StoredFile& file);

// A refusal of this area: {"detail": text} with the status.
ApiError storage_refusal(int status, const std::string& detail);

// Refuses (413) a file of `file_size` bytes over the size limit, or `added` more bytes over the owner's quota;
// the bytes of `replaced` (a file about to be replaced) do not count.
void check_room(Database& db, const Config& config, std::int64_t user_id, std::int64_t file_size,
                std::int64_t added, const std::optional<std::string>& replaced = std::nullopt);

// A whole file that arrived and waits to be stored.
struct Incoming {
  std::string path;      // under storage/; taken over (moved or deleted) by store_incoming
  std::string filename;  // for display
  bool convert = false;  // a video to turn into MP4 (H.264 and AAC)
};

// The stored file, or the answer that explains why there is none.
struct Outcome {
  std::optional<StoredFile> file;
  Response refusal;
};

// Sniffs, converts when asked, measures, moves the bytes into place and records the file (replacing the
// record `replace_id` when given), then calls `done` on the event loop; it may do so before returning.
void store_incoming(App& app, std::int64_t user_id, Store store, Incoming incoming,
                    std::optional<std::string> replace_id, std::function<void(Outcome)> done);

// Writes one part of a form to a new file under storage/incoming; yields its path.
std::string save_part(const App& app, const FormPart& part);

// Loads one file of the owner (live ones unless `deleted`); 404 when there is none.
StoredFile owned_file(Database& db, std::int64_t user_id, Store store, const std::string& id, bool deleted);
// The owner's live (or deleted) files, newest first.
std::vector<StoredFile> owned_files(Database& db, std::int64_t user_id, Store store, bool deleted);
// The live file a link names.
std::optional<StoredFile> linked_file(Database& db, Store store, const std::string& kind, const std::string& name);
// Drops chunked uploads untouched for a day (of one user, or of everyone), with their bytes.
void forget_stale_uploads(App& app, std::optional<std::int64_t> user_id);

// Handlers of the upload endpoints (uploads.cpp) and the file endpoints (files.cpp).
Response media_upload_chunk(Ctx& ctx);
Response media_convert_chunk(Ctx& ctx);
Response media_upload(Ctx& ctx);
Response media_convert_upload(Ctx& ctx);
Response sfs_file_update(Ctx& ctx);

template <Store S> Response files_uploaded(Ctx& ctx);
template <Store S> Response files_upload_batch(Ctx& ctx);
template <Store S> Response file_delete(Ctx& ctx);
template <Store S> Response media_get(Ctx& ctx);
Response dfs_delete_all(Ctx& ctx);
Response dfs_files_deleted(Ctx& ctx);
Response dfs_recover(Ctx& ctx);
Response dfs_recover_all(Ctx& ctx);
Response dfs_destroy(Ctx& ctx);
Response dfs_destroy_all(Ctx& ctx);

}  // namespace qs
