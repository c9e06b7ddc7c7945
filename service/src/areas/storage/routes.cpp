// Routes of the storage area: the simple store under /api-sfs (media of messages and the user's files) and
// the distributed store under /api-dfs. Upload bodies go to disk as they arrive.
#include "areas/areas.h"
#include "areas/storage/storage.h"

namespace qs {

namespace {

// Builds one route under the store's base path. A route given an upload limit accepts a body of
// that limit plus kFormOverhead for the multipart framing and fields, and its body is written to
// disk as it arrives. For example, a chunk route allows 2,097,152 + 65,536 = 2,162,688 bytes.
// Without upload_bytes the route keeps the Route defaults for body size and kind.
Route stored(Store store, const char* method, const std::string& path, Access access, Handler handler,
             std::int64_t upload_bytes = 0) {
  Route route{method, PathPattern(store_base(store) + path), access, handler};
  if (upload_bytes > 0) {
    route.max_body_bytes = upload_bytes + kFormOverhead;
    route.body = BodyKind::MultipartToDisk;
  }
  return route;
}

}  // namespace

// Both stores share the list, upload, delete and media paths and differ only in the base prefix,
// with each templated handler instantiated for its store. Chunk routes are capped at one chunk,
// and whole-file routes at config.max_file_bytes. Routes that take no file get no upload cap. The
// two media GET routes are the only public ones, so links can be fetched without a session.
std::vector<Route> storage_routes(const Config& config) {
  constexpr Access U = Access::User;
  constexpr Store S = Store::Simple, D = Store::Distributed;
  const std::int64_t file = config.max_file_bytes;
  return {
      stored(S, "POST", "/v1/app-media/upload-chunks/", U, media_upload_chunk, kChunkBytes),
      stored(S, "POST", "/v1/app-media/convert/upload-chunks/", U, media_convert_chunk, kChunkBytes),
      stored(S, "POST", "/v1/app-media/upload", U, media_upload, file),
      stored(S, "POST", "/v1/app-media/convert/upload", U, media_convert_upload, file),
      stored(S, "PUT", "/v1/file/update", U, sfs_file_update, file),
      stored(S, "GET", "/v1/files/uploaded", U, files_uploaded<S>),
      stored(S, "POST", "/v1/file/upload/batch", U, files_upload_batch<S>, file),
      stored(S, "DELETE", "/v1/file/delete", U, file_delete<S>),
      stored(S, "GET", "/v1/media/{kind}/{name}", Access::Public, media_get<S>),

      stored(D, "GET", "/v1/files/uploaded", U, files_uploaded<D>),
      stored(D, "POST", "/v1/file/upload/batch", U, files_upload_batch<D>, file),
      stored(D, "DELETE", "/v1/file/delete", U, file_delete<D>),
      stored(D, "DELETE", "/v1/file/delete-all", U, dfs_delete_all),
      stored(D, "GET", "/v1/files/deleted", U, dfs_files_deleted),
      stored(D, "POST", "/v1/file/recover", U, dfs_recover),
      stored(D, "POST", "/v1/file/recover-all", U, dfs_recover_all),
      stored(D, "DELETE", "/v1/file/destroy", U, dfs_destroy),
      stored(D, "DELETE", "/v1/files/destroy", U, dfs_destroy_all),
      stored(D, "GET", "/v1/media/{kind}/{name}", Access::Public, media_get<D>),
  };
}

}  // namespace qs
