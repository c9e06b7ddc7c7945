// From bytes that arrived to a stored file: sniffing, conversion with ffmpeg, sizes, placement and the
// record. A file becomes reachable by its link only once its bytes are complete and in place.
#include "areas/areas.h"
#include "areas/storage/storage.h"
#include "tokens.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace qs {

namespace {

// read_head returns at most this many bytes, and both sniff_mime and image_size see only them. A
// picture whose size sits further into the file is stored without a size.
constexpr std::size_t kHeadBytes = 1024 * 1024;  // enough for any header read here (JPEG metadata included)
constexpr int kProbeSeconds = 60;
// Uploads not updated for a day (86400 seconds) are dropped by forget_stale_uploads.
constexpr std::int64_t kStaleUploadSeconds = 24 * 3600;

// Column indexes for read_file_row. Their order must match the SELECT list in kFileColumns, or
// every field after a mismatch is read from the wrong column.
enum { kId, kUserId, kStore, kKind, kName, kFilename, kMimeType, kSize, kCreatedAt, kDiskName, kDeletedAt };
constexpr const char* kFileColumns =
    "SELECT id, user_id, store, kind, name, filename, mime_type, size, created_at, disk_name, deleted_at "
    "FROM stored_files ";

// Only the text dfs maps to Store::Distributed, and any other store value reads as Store::Simple,
// mirroring store_code. deleted_at stays empty when the column is NULL.
StoredFile read_file_row(const Statement& s) {
  StoredFile f;
  f.id = s.text(kId);
  f.user_id = s.i64(kUserId);
  f.store = s.text(kStore) == "dfs" ? Store::Distributed : Store::Simple;
  f.kind = s.text(kKind);
  f.name = s.text(kName);
  f.filename = s.text(kFilename);
  f.mime_type = s.text(kMimeType);
  f.size = s.i64(kSize);
  f.created_at = s.i64(kCreatedAt);
  f.disk_name = s.text(kDiskName);
  f.deleted_at = s.opt_i64(kDeletedAt);
  return f;
}

// A missing, unreadable or short file gives a shorter or empty string rather than an error,
// because the buffer is cut to what gcount reports.
std::string read_head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return head;
}

std::int64_t file_size(const std::string& path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Lets media_file_name decide from the storage URL's dot count how many filler parts to add.
int dots_in(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '.')); }

// The first line of what a helper program said, for the client; the rest goes to the service's log.
std::string first_line(const std::string& text) {
  // With no newline, find gives npos and the whole text is kept. A 300-byte line becomes its first
  // 200 bytes plus an ellipsis.
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > 200) line = line.substr(0, 200) + "…";
  return line;
}

// State of one file on its way to storage, shared by pointer because probe and conversion
// callbacks run later and must keep it alive. path moves from the received file to the converted
// output, and mime becomes video/mp4 after conversion. Every branch in these functions ends by
// calling done, through refuse or place.
struct Job {
  App* app = nullptr;
  std::int64_t user_id = 0;
  Store store = Store::Simple;
  std::string path;
  std::string filename;
  std::optional<std::string> replace_id;
  std::function<void(Outcome)> done;
  std::string mime;
  std::optional<MediaSize> size;
};
using JobPtr = std::shared_ptr<Job>;

// Deletes whatever file job->path names at that moment, the received bytes or a conversion's
// output, and reports no file with the status and detail as JSON.
void refuse(const JobPtr& job, int status, const std::string& detail) {
  g_unlink(job->path.c_str());
  job->done(Outcome{std::nullopt, Response::json(status, {{"detail", detail}})});
}

// Moves the bytes into files before the row is written and unlinks them on any later refusal. A
// replaced file's old bytes are deleted only after commit, so a failed replacement leaves the old
// file intact.
void place(const JobPtr& job) {
  App& app = *job->app;
  const std::int64_t bytes = file_size(job->path);
  if (bytes < 0) return refuse(job, 500, "The received file went missing.");
  const std::string kind = media_kind(job->mime);
  StoredFile f;
  // A replacement keeps its id, so references by id stay valid. A new file gets a random id.
  f.id = job->replace_id ? *job->replace_id : random_hex(12);
  f.user_id = job->user_id;
  f.store = job->store;
  f.kind = kind;
  // The link name gets a fresh random part every time, so replacing a file also changes its link.
  f.name = media_file_name(random_hex(16), kind, job->size, link_extension(job->mime, job->filename),
                           dots_in(app.storage_url()));
  f.filename = job->filename;
  f.mime_type = job->mime;
  f.size = bytes;
  f.created_at = now_seconds();
  f.disk_name = random_hex(16);
  const std::string disk_path = storage_path(app, "files", f.disk_name);
  if (g_rename(job->path.c_str(), disk_path.c_str()) != 0) return refuse(job, 500, "The file could not be stored.");

  std::optional<std::string> replaced_disk;
  try {
    Transaction tx(app.db);
    // Both sizes are the new file's. For a replacement the old row is left out of the quota sum,
    // so the new size takes the old one's place.
    check_room(app.db, app.config, f.user_id, f.size, f.size, job->replace_id);
    if (job->replace_id) {
      // Throws a 404 ApiError when the id is not a live file of this user in this store. The catch
      // below then removes the moved bytes.
      auto old = owned_file(app.db, f.user_id, f.store, f.id, false);
      replaced_disk = old.disk_name;
      // A replacement keeps the original display name and creation time; only kind, name, type,
      // size and disk name change.
      f.filename = old.filename;
      f.created_at = old.created_at;
      app.db.run("UPDATE stored_files SET kind = ?, name = ?, mime_type = ?, size = ?, disk_name = ? WHERE id = ?",
                 f.kind, f.name, f.mime_type, f.size, f.disk_name, f.id);
    } else {
      app.db.run(
          "INSERT INTO stored_files (id, user_id, store, kind, name, filename, mime_type, size, created_at, "
          "disk_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          f.id, f.user_id, store_code(f.store), f.kind, f.name, f.filename, f.mime_type, f.size, f.created_at,
          f.disk_name);
    }
    tx.commit();
  } catch (const ApiError& e) {
    // ApiError comes from check_room or owned_file. The bytes just moved in are deleted because no
    // row will point at them.
    g_unlink(disk_path.c_str());
    return job->done(Outcome{std::nullopt, Response::json(e.status, e.body)});
  } catch (const DbError& e) {
    std::fprintf(stderr, "quorbit-service: storing a file failed: %s\n", e.what());
    g_unlink(disk_path.c_str());
    return job->done(Outcome{std::nullopt, database_error_answer(e)});
  }
  if (replaced_disk) g_unlink(storage_path(app, "files", *replaced_disk).c_str());
  job->done(Outcome{f, {}});
}

// Reads the video's size with ffprobe. A converted video must have one; an uploaded one is stored without
// a size when it cannot be read.
void probe_then_place(const JobPtr& job, bool required) {
  const std::string ffprobe = find_program("ffprobe");
  if (ffprobe.empty()) {
    if (required) return refuse(job, 503, "Videos cannot be converted here: ffprobe is not installed.");
    return place(job);
  }
  // Asks for the first video stream's width and height, plus rotation from side data or the rotate
  // tag, as JSON. The file: prefix makes ffprobe read the path as a plain file name.
  job->app->probes.run(
      {ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
       "stream=width,height:stream_side_data=rotation:stream_tags=rotate", "-of", "json", "file:" + job->path},
      kProbeSeconds, [job, required](ProcessResult r) {
        // A failed or timed-out probe, or output that yields no size, leaves size empty. A probe
        // that is not required still stores the file.
        job->size = r.ok() ? probed_video_size(r.out) : std::nullopt;
        if (required && !job->size)
          return refuse(job, 422, "The video could not be converted: the result holds no picture.");
        place(job);
      });
}

// Transcodes into a new random file in incoming. The first video stream becomes H.264 in yuv420p
// with its sides cut down to even numbers, and the first audio stream, if any, becomes AAC. The
// MP4 output has its index at the front.
void convert_then_place(const JobPtr& job) {
  const std::string ffmpeg = find_program("ffmpeg");
  if (ffmpeg.empty()) return refuse(job, 503, "Videos cannot be converted here: ffmpeg is not installed.");
  App& app = *job->app;
  const std::string out = storage_path(app, "incoming", random_hex(16));
  const int limit = app.config.convert_timeout;
  app.conversions.run(
      {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", "file:" + job->path, "-map", "0:v:0",
       "-map", "0:a:0?", "-sn", "-dn", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-vf",
       "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:a", "aac", "-movflags", "+faststart", "-f", "mp4", "file:" + out},
      limit, [job, out, limit](ProcessResult r) {
        // The source is deleted whatever the outcome, and path now names the output, so refuse
        // below removes a failed result.
        g_unlink(job->path.c_str());
        job->path = out;
        if (!r.ok()) {
          if (!r.err.empty()) std::fprintf(stderr, "quorbit-service: ffmpeg: %s\n", r.err.c_str());
          if (r.timed_out)
            return refuse(job, 422, "The video could not be converted within " + std::to_string(limit) + " seconds.");
          return refuse(job, 422,
                        "The video could not be converted: ffmpeg could not read it" +
                            (r.err.empty() ? std::string(".") : " (" + first_line(r.err) + ")."));
        }
        job->mime = "video/mp4";
        probe_then_place(job, true);
      });
}

}  // namespace

const char* store_code(Store store) { return store == Store::Distributed ? "dfs" : "sfs"; }
const char* store_base(Store store) { return store == Store::Distributed ? "/api-dfs" : "/api-sfs"; }

// Builds data_dir/storage/folder/file. An empty file ends the argument list early and yields the
// folder itself, which prepare_storage relies on.
std::string storage_path(const App& app, const char* folder, const std::string& file) {
  g_autofree char* p = g_build_filename(app.config.data_dir.c_str(), "storage", folder,
                                        file.empty() ? nullptr : file.c_str(), nullptr);
  return p;
}

std::string file_link(const App& app, const StoredFile& file) {
  return media_link(app.storage_url(), store_base(file.store), file.kind, file.name);
}

Json file_record(const App& app, const StoredFile& file) {
  return {{"id", file.id},
          {"filename", file.filename},
          {"link", file_link(app, file)},
          {"size", file.size},
          {"creation_date", file.created_at},
          {"expire_date", "9999-12-31T23:59:59Z"}};  // stored files do not expire
}

ApiError storage_refusal(int status, const std::string& detail) { return ApiError(status, {{"detail", detail}}); }

// Refuses a file over max_file_bytes first, then, if a quota is set, checks the user's total plus
// added against it. For example, with quota 1000, 700 already counted and added 400, the total is
// 1100 > 1000, so the answer is 413.
void check_room(Database& db, const Config& config, std::int64_t user_id, std::int64_t file_size,
                std::int64_t added, const std::optional<std::string>& replaced) {
  if (file_size > config.max_file_bytes)
    throw storage_refusal(413, "The file is larger than the limit of " + std::to_string(config.max_file_bytes) +
                                   " bytes.");
  // A quota of zero or less means no quota.
  if (config.user_quota_bytes <= 0) return;
  // Files in either store (deleted ones still take room until destroyed) and chunks of uploads under way.
  auto s = db.query(
      "SELECT (SELECT COALESCE(SUM(size), 0) FROM stored_files WHERE user_id = ?1 AND (?2 IS NULL OR id <> ?2)) + "
      "(SELECT COALESCE(SUM(received_bytes), 0) FROM uploads WHERE user_id = ?1 AND state = 'receiving')",
      user_id, replaced);
  s.step();
  if (s.i64(0) + added > config.user_quota_bytes)
    throw storage_refusal(413, "This would take your stored files over your quota of " +
                                   std::to_string(config.user_quota_bytes) + " bytes; delete some files first.");
}

// deleted chooses between live files and deleted ones. A row in the other state, in another store
// or of another user gives a 404.
StoredFile owned_file(Database& db, std::int64_t user_id, Store store, const std::string& id, bool deleted) {
  const std::string sql = std::string(kFileColumns) +
                          "WHERE id = ? AND user_id = ? AND store = ? AND (deleted_at IS NOT NULL) = ?";
  auto s = db.query(sql.c_str(), id, user_id, store_code(store), deleted);
  if (!s.step()) throw storage_refusal(404, "No such file.");
  return read_file_row(s);
}

std::vector<StoredFile> owned_files(Database& db, std::int64_t user_id, Store store, bool deleted) {
  const std::string sql = std::string(kFileColumns) +
                          "WHERE user_id = ? AND store = ? AND (deleted_at IS NOT NULL) = ? "
                          "ORDER BY created_at DESC, rowid DESC";
  auto s = db.query(sql.c_str(), user_id, store_code(store), deleted);
  std::vector<StoredFile> files;
  while (s.step()) files.push_back(read_file_row(s));
  return files;
}

// Matches link parts regardless of owner and skips deleted files, so a deleted file's link finds
// nothing.
std::optional<StoredFile> linked_file(Database& db, Store store, const std::string& kind, const std::string& name) {
  const std::string sql =
      std::string(kFileColumns) + "WHERE store = ? AND name = ? AND kind = ? AND deleted_at IS NULL";
  auto s = db.query(sql.c_str(), store_code(store), name, kind);
  if (!s.step()) return std::nullopt;
  return read_file_row(s);
}

// Writes a form part to a new random file in incoming with mode 0600. A full disk becomes a 507
// refusal, and any other write error becomes a runtime_error.
std::string save_part(const App& app, const FormPart& part) {
  const std::string path = storage_path(app, "incoming", random_hex(16));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(part.data.get(), &size));
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), data ? data : "", static_cast<gssize>(size),
                                G_FILE_SET_CONTENTS_NONE, 0600, &error)) {
    if (error && g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC))
      throw storage_refusal(507, "Storage full: the service has no room for this file.");
    throw std::runtime_error("cannot write a received file: " + std::string(error ? error->message : "?"));
  }
  return path;
}

// The type is sniffed from the first bytes, not taken from the client's name. Convert requests
// refuse non-videos with 400 and send videos to ffmpeg. Other videos are probed without requiring
// a size, and images are sized from the head.
void store_incoming(App& app, std::int64_t user_id, Store store, Incoming incoming,
                    std::optional<std::string> replace_id, std::function<void(Outcome)> done) {
  auto job = std::make_shared<Job>();
  job->app = &app;
  job->user_id = user_id;
  job->store = store;
  job->path = std::move(incoming.path);
  job->filename = std::move(incoming.filename);
  job->replace_id = std::move(replace_id);
  job->done = std::move(done);
  const std::string head = read_head(job->path);
  job->mime = sniff_mime(head);
  const std::string kind = media_kind(job->mime);
  if (incoming.convert) {
    if (kind != "video") return refuse(job, 400, "Only videos can be converted; this file is " + job->mime + ".");
    return convert_then_place(job);
  }
  if (kind == "video") return probe_then_place(job, false);
  if (kind == "image") job->size = image_size(head);
  place(job);
}

// Creates the three folders with mode 0700 and empties incoming. It then marks uploads left in
// processing as failed and drops stale uploads of every user.
void prepare_storage(App& app) {
  for (const char* folder : {"files", "uploads", "incoming"})
    if (g_mkdir_with_parents(storage_path(app, folder).c_str(), 0700) != 0)
      throw std::runtime_error("cannot create " + storage_path(app, folder));
  // What was arriving or being converted when the service stopped is of no use now.
  g_autoptr(GDir) dir = g_dir_open(storage_path(app, "incoming").c_str(), 0, nullptr);
  while (const char* name = dir ? g_dir_read_name(dir) : nullptr) g_unlink(storage_path(app, "incoming", name).c_str());
  Transaction tx(app.db);
  app.db.run(
      "UPDATE uploads SET state = 'failed', error_status = 500, "
      "error_detail = 'The service stopped while it processed this upload; upload the file again.' "
      "WHERE state = 'processing'");
  tx.commit();
  forget_stale_uploads(app, std::nullopt);
}

// All ids are collected before any delete, so no row is deleted while the select is still
// stepping. A null user_id makes ?2 IS NULL true, which covers all users.
void forget_stale_uploads(App& app, std::optional<std::int64_t> user_id) {
  std::vector<std::string> ids;
  auto s = app.db.query("SELECT id FROM uploads WHERE updated_at < ? AND (?2 IS NULL OR user_id = ?2)",
                        now_seconds() - kStaleUploadSeconds, user_id);
  while (s.step()) ids.push_back(s.text(0));
  for (const auto& id : ids) {
    app.db.run("DELETE FROM uploads WHERE id = ?", id);
    // An upload's received bytes live in a file named by its id.
    g_unlink(storage_path(app, "uploads", id).c_str());
  }
}

}  // namespace qs
