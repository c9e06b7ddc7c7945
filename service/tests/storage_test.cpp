// The storage service: chunked uploads and their resumption, single uploads, video conversion, links that
// carry media sizes, the user's file stores, and how stored files are served.
#include "areas/storage/media.h"
#include "service_fixture.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace qs_test;

namespace {

// 2097152 bytes, the largest chunk the service takes, as the "at most 2097152" refusal below
// expects.
constexpr std::size_t kChunk = 2 * 1024 * 1024;

// With filename set, form adds a file part of the given type; otherwise a plain string field, and
// type is ignored.
struct Field {
  std::string name;
  std::string value;
  std::optional<std::string> filename;  // a file part when set
  std::string type = "application/octet-stream";
};

struct Body {
  std::string content_type;
  std::string bytes;
};

// The Content-Type returned carries the boundary libsoup generated and must travel with these
// bytes, or the service cannot split the parts. String fields go in through c_str, so they end at
// any NUL, while file parts keep every byte.
Body form(const std::vector<Field>& fields) {
  g_autoptr(SoupMultipart) mp = soup_multipart_new("multipart/form-data");
  for (const auto& f : fields) {
    g_autoptr(GBytes) data = g_bytes_new(f.value.data(), f.value.size());
    if (f.filename) soup_multipart_append_form_file(mp, f.name.c_str(), f.filename->c_str(), f.type.c_str(), data);
    else soup_multipart_append_form_string(mp, f.name.c_str(), f.value.c_str());
  }
  g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  g_autoptr(GBytes) out = nullptr;
  soup_multipart_to_message(mp, headers, &out);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
  return {soup_message_headers_get_one(headers, "Content-Type"), std::string(data, size)};
}

// The same n and seed always give the same bytes; each byte is the low eight bits of one mt19937
// output.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG header with the given size (enough for sniffing and measuring).
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // Width and height follow the IHDR tag as four bytes each, most significant first, so 640
  // becomes 00 00 02 80.
  std::string s = "\x89PNG\r\n\x1a\n";
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  s += std::string("\x08\x02\0\0\0", 5) + std::string(4, '\0');
  return s + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

// The clients' rule: split the link at "."; with more than four parts, parts 3 and 4 are height and width.
std::optional<qs::MediaSize> size_by_rule(const std::string& url) {
  // Every dot counts, including those in the host and before the extension. For
  // "a.b.c.480.640.png" the parts are a, b, c, 480, 640 and png, giving height 480 and width 640;
  // with four or fewer parts there is no size, and atoi turns a non-number into 0.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = url.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(url.substr(start, dot - start));
  parts.push_back(url.substr(start));
  if (parts.size() <= 4) return std::nullopt;
  return qs::MediaSize{std::atoi(parts[3].c_str()), std::atoi(parts[4].c_str())};
}

// The eighth element of the link split at "/", which clients send back as `file_name`.
std::string eighth_element(const std::string& url) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t slash; (slash = url.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(url.substr(start, slash - start));
  parts.push_back(url.substr(start));
  return parts.size() > 7 ? parts[7] : "";
}

// The path of a link, to fetch it from the test's service.
std::string path_of(const std::string& link) {
  const auto scheme = link.find("://");
  return link.substr(link.find('/', scheme + 3));
}

// A directory that cannot be opened gives an empty list, so emptiness checks also hold for a
// folder never created.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  g_autoptr(GDir) d = g_dir_open(dir.c_str(), 0, nullptr);
  while (const char* name = d ? g_dir_read_name(d) : nullptr) names.push_back(name);
  return names;
}

// Each test runs its own Service with a fresh data directory; a subclass's arguments replace the
// default --dev-outbox, so they repeat it.
class StorageTest : public ::testing::Test {
 protected:
  explicit StorageTest(std::vector<std::string> args = {"--dev-outbox"}) : s(std::move(args)) {}

  // Returns the new account's access token.
  std::string user(const std::string& name) {
    return s.register_user(name, name + "@example.com")["access"].get<std::string>();
  }

  // Content-Type is forced to the form's, over any caller header, and the bytes go as raw_body so
  // exchange sends them unchanged.
  HttpResult send(const std::string& method, const std::string& path, const std::string& token, const Body& body,
                  std::map<std::string, std::string> headers = {}) {
    headers["Content-Type"] = body.content_type;
    return s.exchange(method, path, std::nullopt, token, headers, body.bytes);
  }

  // The first chunk carries no id and gets one from the service; later chunks pass the id from the
  // first answer.
  HttpResult chunk(const std::string& token, const std::string& bytes, int num, int total,
                   const std::optional<std::string>& id = std::nullopt, const std::string& filename = "big.bin",
                   const std::string& endpoint = "/api-sfs/v1/app-media/upload-chunks/") {
    std::vector<Field> fields = {{"uploadfile", bytes, filename},
                                 {"filename", filename},
                                 {"chunk_num", std::to_string(num)},
                                 {"total_chunks", std::to_string(total)}};
    if (id) fields.push_back({"id", *id});
    return send("POST", endpoint, token, form(fields));
  }

  HttpResult single(const std::string& token, const std::string& bytes, const std::string& filename,
                    const std::string& endpoint = "/api-sfs/v1/app-media/upload",
                    const std::string& type = "application/octet-stream") {
    return send("POST", endpoint, token, form({{"uploadfile", bytes, filename, type}}));
  }

  // A non-200 answer fails the test but its body is still returned.
  Json list(const std::string& token, const std::string& path) {
    auto r = s.exchange("GET", path, std::nullopt, token, {}, std::nullopt);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
    return r.body;
  }

  // The folders checked below are uploads, incoming and files.
  std::string storage_dir(const char* folder) { return s.data_dir() + "/storage/" + folder; }

  Service s;
};

}  // namespace

// 2 × 2097152 + 1000 bytes make three chunks, and piece(2) takes only the 1000 bytes left. Chunk 0
// is resent, chunk 2 comes too early, the other user tries chunk 1 and chunk 1 is sent twice; only
// the comparison of the stored bytes with data shows that no chunk was appended twice.
TEST_F(StorageTest, ChunksAppendInOrderAndAResumedChunkIsNotAppendedTwice) {
  const std::string alice = user("alice"), bob = user("bobby");
  const std::string data = random_bytes(2 * kChunk + 1000, 1);
  auto piece = [&](int i) { return data.substr(i * kChunk, kChunk); };

  auto first = chunk(alice, piece(0), 0, 3);
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string id = first.body["id"];
  EXPECT_FALSE(first.body.contains("link"));
  // A restart resends the last chunk that was sent, with the id it got.
  EXPECT_EQ(chunk(alice, piece(0), 0, 3, id).status, 200);
  auto early = chunk(alice, piece(2), 2, 3, id);
  EXPECT_EQ(early.status, 409) << early.raw;
  // expected_chunk_num names the chunk to send next: 1, since chunk 0 was taken.
  EXPECT_EQ(early.body["expected_chunk_num"], 1);
  EXPECT_EQ(chunk(bob, piece(1), 1, 3, id).status, 404) << "someone else's upload";
  EXPECT_EQ(chunk(alice, piece(1), 1, 3, id).status, 200);
  // Accepted again; were it appended, the stored file would be 2097152 bytes longer than data and
  // the comparison below would fail.
  EXPECT_EQ(chunk(alice, piece(1), 1, 3, id).status, 200);
  auto last = chunk(alice, piece(2), 2, 3, id);
  ASSERT_EQ(last.status, 200) << last.raw;
  const std::string link = last.body["link"];
  EXPECT_EQ(last.body["id"], id);

  auto got = s.get_path(path_of(link));
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.raw == data) << "stored " << got.raw.size() << " bytes of " << data.size();
  // The answer to the last chunk may be lost; sending it again gives the same link.
  EXPECT_EQ(chunk(alice, piece(2), 2, 3, id).body["link"], link);

  // The finished upload is listed once, with the chunks' filename and the total size; the other
  // user sees nothing.
  auto files = list(alice, "/api-sfs/v1/files/uploaded");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["link"], link);
  EXPECT_EQ(files[0]["filename"], "big.bin");
  EXPECT_EQ(files[0]["size"], data.size());
  EXPECT_EQ(files[0]["expire_date"], "9999-12-31T23:59:59Z");
  EXPECT_TRUE(list(bob, "/api-sfs/v1/files/uploaded").empty());
  EXPECT_TRUE(files_in(storage_dir("uploads")).empty()) << "the finished upload left its parts behind";
}

// Each case sends one bad request and expects a status and a phrase in the JSON detail. An empty
// phrase is always found, so cases with "" check the status only. The upload begun here supplies
// the id for the cases that need one.
TEST_F(StorageTest, BadChunksAndUploadsAreRefusedClearly) {
  const std::string alice = user("alice");
  const std::string id = chunk(alice, "first", 0, 3).body["id"];
  struct Case {
    const char* name;
    std::function<HttpResult()> send;
    int status;
    const char* says;
  };
  // "a body far over 2 MiB" sends 6291456 bytes and expects a different message, "larger than",
  // from a chunk just over the limit; "other chunk count" names four chunks for an upload begun
  // with three.
  const std::vector<Case> cases = {
      {"no token", [&] { return chunk("", "x", 0, 1); }, 401, ""},
      {"a chunk over 2 MiB", [&] { return chunk(alice, random_bytes(kChunk + 1, 2), 0, 1); }, 413, "at most 2097152"},
      {"a body far over 2 MiB", [&] { return chunk(alice, random_bytes(3 * kChunk, 3), 0, 1); }, 413, "larger than"},
      {"no file", [&] { return send("POST", "/api-sfs/v1/app-media/upload-chunks/", alice,
                                    form({{"chunk_num", "0"}, {"total_chunks", "1"}})); }, 400, "uploadfile"},
      {"later chunk without id", [&] { return chunk(alice, "x", 1, 3); }, 400, "`id`"},
      {"chunk past the end", [&] { return chunk(alice, "x", 3, 3, id); }, 400, "below"},
      {"other chunk count", [&] { return chunk(alice, "x", 1, 4, id); }, 400, "3 chunks"},
      {"made-up id", [&] { return chunk(alice, "x", 1, 3, std::string("0123456789abcdef01234567")); }, 404, ""},
      {"not a number", [&] { return send("POST", "/api-sfs/v1/app-media/upload-chunks/", alice,
                                         form({{"uploadfile", "x", "a"}, {"chunk_num", "one"},
                                               {"total_chunks", "1"}})); }, 400, "whole number"},
      {"same upload at the convert endpoint",
       [&] { return chunk(alice, "x", 1, 3, id, "a.webm", "/api-sfs/v1/app-media/convert/upload-chunks/"); }, 400,
       "without conversion"},
      {"JSON instead of a form", [&] { return s.exchange("POST", "/api-sfs/v1/app-media/upload", std::nullopt, alice,
                                                         {}, std::string("{}")); }, 415, "multipart"},
      {"single upload without file", [&] { return send("POST", "/api-sfs/v1/app-media/upload", alice,
                                                       form({{"file", "x", "a.txt"}})); }, 400, "uploadfile"},
      {"batch without files", [&] { return send("POST", "/api-dfs/v1/file/upload/batch", alice,
                                                form({{"uploadfile", "x", "a.txt"}})); }, 400, "uploadfiles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.send();
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_NE(r.body.value("detail", std::string()).find(c.says), std::string::npos) << r.raw;
  }
  // None of them changed the upload: it still expects chunk 1.
  EXPECT_EQ(chunk(alice, "second", 1, 3, id).status, 200);
  // Nothing from the refused requests stays in incoming.
  EXPECT_TRUE(files_in(storage_dir("incoming")).empty());
}

// A file may hold at most 3000000 bytes and a user 5000000 in all.
class LimitedStorageTest : public StorageTest {
 protected:
  LimitedStorageTest()
      : StorageTest({"--dev-outbox", "--max-file-bytes", "3000000", "--user-quota-bytes", "5000000"}) {}
};

// 3000001 is one byte over the file limit. A chunked upload announcing three chunks is refused at
// chunk 0, while one announcing two starts, and its second full chunk, bringing it to 4194304
// bytes, is refused. The two 2500000-byte files are each under the file limit, and the second is
// refused with a message naming the quota.
TEST_F(LimitedStorageTest, FilesOverTheLimitOrTheQuotaAreRefused) {
  const std::string alice = user("alice");
  auto big = single(alice, random_bytes(3000001, 4), "big.bin");
  EXPECT_EQ(big.status, 413) << big.raw;
  EXPECT_NE(big.raw.find("limit of 3000000"), std::string::npos) << big.raw;
  EXPECT_EQ(chunk(alice, "x", 0, 3).status, 413) << "three chunks can exceed the limit";
  const std::string id = chunk(alice, random_bytes(kChunk, 5), 0, 2).body["id"];
  EXPECT_EQ(chunk(alice, random_bytes(kChunk, 6), 1, 2, id).status, 413) << "the file grew over the limit";
  EXPECT_EQ(single(alice, random_bytes(2500000, 7), "one.bin").status, 200);
  auto over = single(alice, random_bytes(2500000, 8), "two.bin");
  EXPECT_EQ(over.status, 413) << over.raw;
  EXPECT_NE(over.raw.find("quota"), std::string::npos) << over.raw;
}

// Pure functions, no service. The dots in each storage URL are counted and passed on, so the name
// can place height and width at parts 3 and 4 of the whole link split at dots, whether the URL
// holds 0, 1 or 2 dots. Cases without a size, svg and pdf here, must leave four parts or fewer.
TEST(StorageLinks, HeightAndWidthStandWhereTheSizeRuleReadsThem) {
  const std::string random = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string storage_url;
    std::string kind;
    std::optional<qs::MediaSize> size;
    std::string ext;
  };
  const std::vector<Case> cases = {
      {"http://localhost:8000", "image", qs::MediaSize{480, 640}, "png"},
      {"http://localhost:8000", "video", qs::MediaSize{1080, 1920}, "mp4"},
      {"http://localhost:8000", "image", std::nullopt, "svg"},
      {"http://files.localhost:8000", "image", qs::MediaSize{20, 30}, "gif"},
      {"https://sfs.quorbit.app", "video", qs::MediaSize{720, 1280}, "mp4"},
      {"https://sfs.quorbit.app", "file", std::nullopt, "pdf"},
  };
  for (const auto& c : cases) {
    const int dots = static_cast<int>(std::count(c.storage_url.begin(), c.storage_url.end(), '.'));
    const std::string name = qs::media_file_name(random, c.kind, c.size, c.ext, dots);
    const std::string link = qs::media_link(c.storage_url, "/api-sfs", c.kind, name);
    SCOPED_TRACE(link);
    EXPECT_EQ(size_by_rule(link), c.size);
    EXPECT_EQ(eighth_element(link), name);
    EXPECT_TRUE(qs::valid_media_name(name));
  }
}

// MediaSize is written height first, as size_by_rule builds it: a 640-wide, 480-high picture
// expects {480, 640}. The JPEG turned a quarter swaps the two, while upside down keeps them. A PNG
// cut at 20 bytes ends before its height and gives no size.
TEST(StorageMedia, PictureSizesAreReadFromTheirHeaders) {
  auto jpeg = [](int orientation) {
    std::string s = "\xff\xd8";
    if (orientation) {
      // APP1 Exif, big-endian TIFF, one IFD entry: orientation (0x0112), SHORT, 1, value.
      std::string exif = std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
      exif += std::string("\0", 1) + static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
      const auto len = exif.size() + 2;
      // The segment length counts its own two length bytes, hence the + 2, written high byte
      // first.
      s += std::string("\xff\xe1") + static_cast<char>(len >> 8) + static_cast<char>(len & 0xff) + exif;
    }
    // SOF0: length 17, precision 8, height 0x01E0 (480), width 0x0280 (640), 3 components.
    s += std::string("\xff\xc0\0\x11\x08\x01\xe0\x02\x80\x03", 10) + std::string(9, '\x01');
    return s + "\xff\xd9";
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<qs::MediaSize> size;
  };
  const std::vector<Case> cases = {
      {"png", png_header(640, 480), qs::MediaSize{480, 640}},
      {"gif", std::string("GIF89a\x80\x02\xe0\x01", 10) + std::string(10, '\0'), qs::MediaSize{480, 640}},
      {"jpeg", jpeg(0), qs::MediaSize{480, 640}},
      {"jpeg turned a quarter", jpeg(6), qs::MediaSize{640, 480}},
      {"jpeg upside down", jpeg(3), qs::MediaSize{480, 640}},
      {"webp lossy", std::string("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a\x80\x02\xe0\x01", 30),
       qs::MediaSize{480, 640}},
      {"webp lossless", std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\x7f\xc2\x77\x00", 25), qs::MediaSize{480, 640}},
      {"webp extended", std::string("RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\x7f\x02\0\xdf\x01\0", 30),
       qs::MediaSize{480, 640}},
      {"bmp stored top-down", std::string("BM", 2) + std::string(12, '\0') +
                                  std::string("\x28\0\0\0\x80\x02\0\0\x20\xfe\xff\xff", 12), qs::MediaSize{480, 640}},
      {"truncated png", png_header(640, 480).substr(0, 20), std::nullopt},
      {"jpeg without frame", std::string("\xff\xd8\xff\xd9", 4), std::nullopt},
      {"text", "hello", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qs::image_size(c.bytes), c.size);
  }
  // A rotation of -90 turns the stream's 1920 by 1080 into height 1920 and width 1080; without
  // rotation a 64 by 48 stream gives {48, 64}. No stream gives no size.
  EXPECT_EQ(qs::probed_video_size(R"({"streams":[{"width":1920,"height":1080,"side_data_list":[{"rotation":-90}]}]})"),
            (qs::MediaSize{1920, 1080}));
  EXPECT_EQ(qs::probed_video_size(R"({"streams":[{"width":64,"height":48}]})"), (qs::MediaSize{48, 64}));
  EXPECT_EQ(qs::probed_video_size(R"({"streams":[]})"), std::nullopt);
}

// PNG bytes sent as photo.jpg with type image/jpeg get a .png link, an image/png answer and the
// PNG's size; the link starts with localhost and the service's own port.
TEST_F(StorageTest, UploadedPicturesGetLinksWithTheirSize) {
  const std::string alice = user("alice");
  // The name and type the client gives do not count; the bytes do.
  auto r = single(alice, png_header(640, 480), "photo.jpg", "/api-sfs/v1/app-media/upload", "image/jpeg");
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string link = r.body["link"];
  EXPECT_EQ(link.rfind("http://localhost:" + std::to_string(s.port()) + "/api-sfs/v1/media/image/", 0), 0u) << link;
  EXPECT_EQ(size_by_rule(link), (qs::MediaSize{480, 640})) << link;
  EXPECT_EQ(link.substr(link.size() - 4), ".png");
  auto got = s.get_path(path_of(link));
  EXPECT_EQ(got.headers["content-type"], "image/png");

  // A replaced file gets a new link with the new size; the old link is gone.
  auto update = send("PUT", "/api-sfs/v1/file/update?file_name=" + eighth_element(link), alice,
                     form({{"uploadfile", png_header(100, 50), "edited.png"}}));
  // file_name is the eighth element of the link, the stored name. The new size 100 by 50 reads as
  // {50, 100}, the list still holds one file, and another user's attempt on it gives 404.
  ASSERT_EQ(update.status, 200) << update.raw;
  EXPECT_EQ(size_by_rule(update.body["link"]), (qs::MediaSize{50, 100}));
  EXPECT_EQ(s.get_path(path_of(link)).status, 404);
  EXPECT_EQ(s.get_path(path_of(update.body["link"])).raw, png_header(100, 50));
  EXPECT_EQ(list(alice, "/api-sfs/v1/files/uploaded").size(), 1u);
  const std::string other = user("bobby");
  EXPECT_EQ(send("PUT", "/api-sfs/v1/file/update?file_name=" + eighth_element(update.body["link"]), other,
                 form({{"uploadfile", "x", "x"}})).status, 404) << "someone else's file";
}

// Skipped without ffmpeg. A one-second 64 by 48 WebM with sound is made and sent once as a single
// chunk and once whole to the convert endpoints; each answer must link an MP4 of that size holding
// h264 video followed by aac audio.
TEST_F(StorageTest, VideosAreConvertedToMp4AndUnreadableOnesAreRefused) {
  g_autofree char* ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  const std::string webm = tmp.path + "/clip.webm";
  g_autoptr(GSubprocess) make = g_subprocess_new(
      G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr, ffmpeg, "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
      "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "libvpx",
      "-c:a", "libopus", webm.c_str(), nullptr);
  ASSERT_TRUE(make && g_subprocess_wait_check(make, nullptr, nullptr)) << "could not make a test video";
  const std::string clip = read_file(webm);
  const std::string alice = user("alice");

  auto chunked = chunk(alice, clip, 0, 1, std::nullopt, "clip.webm", "/api-sfs/v1/app-media/convert/upload-chunks/");
  auto whole = single(alice, clip, "clip.webm", "/api-sfs/v1/app-media/convert/upload");
  for (const auto& r : {chunked, whole}) {
    ASSERT_EQ(r.status, 200) << r.raw;
    const std::string link = r.body["link"];
    EXPECT_EQ(size_by_rule(link), (qs::MediaSize{48, 64})) << link;
    EXPECT_EQ(link.substr(link.size() - 4), ".mp4");
    auto got = s.get_path(path_of(link));
    EXPECT_EQ(got.headers["content-type"], "video/mp4");
    ASSERT_GT(got.raw.size(), 12u);
    // An MP4 starts with a box whose type, at bytes 4 to 7, is "ftyp".
    EXPECT_EQ(got.raw.substr(4, 4), "ftyp");
    const std::string out = tmp.path + "/out.mp4";
    std::ofstream(out, std::ios::binary) << got.raw;
    g_autoptr(GSubprocess) probe = g_subprocess_new(
        G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, "ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
        "-of", "csv=p=0", out.c_str(), nullptr);
    g_autofree char* codecs = nullptr;
    ASSERT_TRUE(g_subprocess_communicate_utf8(probe, nullptr, nullptr, &codecs, nullptr, nullptr));
    EXPECT_STREQ(codecs, "h264\naac\n");
  }

  const auto files_before = files_in(storage_dir("files")).size();
  // The start of a WebM file followed by noise: it looks like a video but cannot be read.
  const std::string broken = clip.substr(0, 40) + random_bytes(20000, 9);
  const std::string convert = "/api-sfs/v1/app-media/convert/upload-chunks/";
  // broken is 40 + 20000 = 20040 bytes, sent as 10000 and 10040; chunk 0 is taken with 200 and the
  // failure comes on the last chunk.
  auto begun = chunk(alice, broken.substr(0, 10000), 0, 2, std::nullopt, "broken.webm", convert);
  ASSERT_EQ(begun.status, 200) << begun.raw;
  const std::string id = begun.body["id"];
  for (int attempt = 0; attempt < 2; ++attempt) {  // sending the last chunk again gives the same answer
    auto bad = chunk(alice, broken.substr(10000), 1, 2, id, "broken.webm", convert);
    EXPECT_EQ(bad.status, 422) << bad.raw;
    EXPECT_NE(bad.body.value("detail", "").find("could not be converted"), std::string::npos) << bad.raw;
    EXPECT_FALSE(bad.body.contains("link"));
  }
  // PNG bytes named .webm are refused with 400: the bytes decide, not the name.
  auto picture = single(alice, png_header(10, 10), "not-a-video.webm", "/api-sfs/v1/app-media/convert/upload");
  EXPECT_EQ(picture.status, 400) << picture.raw;
  EXPECT_NE(picture.body.value("detail", "").find("Only videos"), std::string::npos) << picture.raw;
  // Neither failure added anything to files or left anything in incoming; the two listed files are
  // the two converted uploads.
  EXPECT_EQ(files_in(storage_dir("files")).size(), files_before) << "a failed conversion stored something";
  EXPECT_TRUE(files_in(storage_dir("incoming")).empty());
  EXPECT_EQ(list(alice, "/api-sfs/v1/files/uploaded").size(), 2u);
}

// Both stores take the same batch of two files. In sfs a deleted file leaves the list and its
// link; in dfs it also appears in the deleted list and can be recovered under its old link, or
// destroyed. Every id-based call by the other user gives 404.
TEST_F(StorageTest, EachUserListsDeletesRecoversAndDestroysOnlyTheirOwnFiles) {
  const std::string alice = user("alice"), bob = user("bobby");
  auto batch = [&](const std::string& token, const std::string& store) {
    return send("POST", "/api-" + store + "/v1/file/upload/batch", token,
                form({{"uploadfiles", "first file", "a.txt"}, {"uploadfiles", "second file", "b.txt"}}));
  };
  auto call = [&](const std::string& method, const std::string& path, const std::string& token) {
    return s.exchange(method, path, std::nullopt, token, {}, std::nullopt);
  };
  auto sfs = batch(alice, "sfs");
  ASSERT_EQ(sfs.status, 200) << sfs.raw;
  ASSERT_EQ(sfs.body.size(), 2u);
  EXPECT_EQ(sfs.body[0]["filename"], "a.txt");
  // "second file" is 11 bytes.
  EXPECT_EQ(sfs.body[1]["size"], 11);
  const std::string sfs_id = sfs.body[0]["id"];
  EXPECT_TRUE(list(bob, "/api-sfs/v1/files/uploaded").empty());
  EXPECT_EQ(call("DELETE", "/api-sfs/v1/file/delete?_id=" + sfs_id, bob).status, 404);
  EXPECT_EQ(call("DELETE", "/api-sfs/v1/file/delete?_id=" + sfs_id, alice).status, 200);
  EXPECT_EQ(list(alice, "/api-sfs/v1/files/uploaded").size(), 1u);
  EXPECT_EQ(s.get_path(path_of(sfs.body[0]["link"])).status, 404);

  auto dfs = batch(alice, "dfs");
  ASSERT_EQ(dfs.status, 200) << dfs.raw;
  const std::string one = dfs.body[0]["id"], two = dfs.body[1]["id"];
  const std::string link = dfs.body[0]["link"];
  EXPECT_NE(link.find("/api-dfs/"), std::string::npos);
  EXPECT_EQ(list(alice, "/api-dfs/v1/files/uploaded").size(), 2u);
  EXPECT_EQ(list(alice, "/api-sfs/v1/files/uploaded").size(), 1u) << "the stores are apart";

  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/delete?_id=" + one, bob).status, 404);
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/delete?_id=" + one, alice).status, 200);
  EXPECT_EQ(list(alice, "/api-dfs/v1/files/deleted")[0]["id"], one);
  EXPECT_EQ(s.get_path(path_of(link)).status, 404) << "a deleted file is not served";
  EXPECT_TRUE(list(bob, "/api-dfs/v1/files/deleted").empty());
  EXPECT_EQ(call("POST", "/api-dfs/v1/file/recover?_id=" + one, bob).status, 404);
  auto recovered = call("POST", "/api-dfs/v1/file/recover?_id=" + one, alice);
  EXPECT_EQ(recovered.body["link"], link);
  EXPECT_EQ(s.get_path(path_of(link)).raw, "first file");
  EXPECT_TRUE(list(alice, "/api-dfs/v1/files/deleted").empty());

  // delete-all reports how many of the caller's files it deleted: 0 for the other user, 2 for the
  // owner; recover-all returns both.
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/delete-all", bob).body["deleted"], 0);
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/delete-all", alice).body["deleted"], 2);
  EXPECT_EQ(call("POST", "/api-dfs/v1/file/recover-all", alice).body.size(), 2u);
  EXPECT_EQ(list(alice, "/api-dfs/v1/files/uploaded").size(), 2u);

  // One file is destroyed by id, the other deleted and then destroyed by files/destroy, which
  // counts 1. A single stored file then remains in the files folder, so destroying removed the
  // bytes as well.
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/destroy?_id=" + two, bob).status, 404);
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/destroy?_id=" + two, alice).status, 200);
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/file/delete?_id=" + one, alice).status, 200);
  EXPECT_EQ(call("DELETE", "/api-dfs/v1/files/destroy", alice).body["destroyed"], 1);
  EXPECT_TRUE(list(alice, "/api-dfs/v1/files/uploaded").empty());
  EXPECT_TRUE(list(alice, "/api-dfs/v1/files/deleted").empty());
  EXPECT_EQ(files_in(storage_dir("files")).size(), 1u) << "destroyed files left their bytes";
  EXPECT_EQ(call("GET", "/api-dfs/v1/files/uploaded", "").status, 401);
}

// Client file names keep only their last part: directory parts with either slash go, ".." alone
// becomes "file" and control characters are dropped. Batch and chunked uploads are both tried,
// stored files must have hex names, and media paths with encoded ".." give 404 or 400.
TEST_F(StorageTest, NamesFromClientsNeverChooseWhereBytesLand) {
  const std::string alice = user("alice");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../../escaped.txt", "escaped.txt"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\windows.txt", "windows.txt"},
      {"..", "file"},
      {std::string("bell\x07.txt"), "bell.txt"},
  };
  for (const auto& [sent, shown] : names) {
    SCOPED_TRACE(sent);
    auto r = send("POST", "/api-sfs/v1/file/upload/batch", alice, form({{"uploadfiles", "data", sent}}));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body[0]["filename"], shown);
    auto c = chunk(alice, "data", 0, 1, std::nullopt, sent);
    ASSERT_EQ(c.status, 200) << c.raw;
    EXPECT_EQ(c.body["link"].get<std::string>().find(".."), std::string::npos);
  }
  EXPECT_FALSE(g_file_test((s.data_dir() + "/escaped.txt").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((s.data_dir() + "/../escaped.txt").c_str(), G_FILE_TEST_EXISTS));
  for (const auto& name : files_in(storage_dir("files")))
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isxdigit(c); })) << name;
  for (const char* path : {"/api-sfs/v1/media/file/..%2F..%2Fquorbit.sqlite3", "/api-sfs/v1/media/file/..",
                           "/api-sfs/v1/media/..%2Fstorage/quorbit.sqlite3"}) {
    const int status = s.get_path(path).status;
    EXPECT_TRUE(status == 404 || status == 400) << path << ": " << status;
  }
}

// HTML sent as innocent.png with type image/png is served as text/html, from its bytes, with
// nosniff and a sandbox policy, and the allowed origin is echoed. The page is 38 bytes, indexes 0
// to 37, which the range cases rely on.
TEST_F(StorageTest, FilesAreServedWithTheirSniffedTypeAndByteRanges) {
  const std::string alice = user("alice");
  const std::string page = "<html><script>alert(1)</script></html>";
  auto html = single(alice, page, "innocent.png", "/api-sfs/v1/app-media/upload", "image/png");
  ASSERT_EQ(html.status, 200) << html.raw;
  const std::string path = path_of(html.body["link"]);
  auto got = s.get_path(path, {{"Origin", "http://127.0.0.1:8000"}});
  EXPECT_EQ(got.headers["content-type"], "text/html");
  EXPECT_EQ(got.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(got.headers["content-security-policy"], "sandbox");
  EXPECT_EQ(got.headers["access-control-allow-origin"], "http://127.0.0.1:8000");
  EXPECT_EQ(got.raw, page);

  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* content_range;
  };
  const std::string size = std::to_string(page.size());
  const std::vector<Case> cases = {
      {"bytes=0-0", 206, "<", "bytes 0-0/"},
      {"bytes=6-13", 206, "<script>", "bytes 6-13/"},
      {"bytes=30-", 206, page.substr(30), "bytes 30-"},
      {"bytes=-7", 206, "</html>", "bytes 31-37/"},
      {"bytes=0-9999", 206, page, "bytes 0-37/"},
      {"bytes=999-", 416, "", "bytes */"},
      {"bytes=0-1,4-5", 200, page, ""},
      {"lines=1-2", 200, page, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = s.get_path(path, {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status);
    if (c.status != 416) {
      EXPECT_EQ(r.raw, c.body);
    }
    EXPECT_EQ(r.headers["content-range"].rfind(c.content_range, 0), 0u) << r.headers["content-range"];
    if (*c.content_range) {
      EXPECT_NE(r.headers["content-range"].find("/" + size), std::string::npos);
    }
  }
  // HEAD gives the full length, 38, and announces byte ranges; a path one character longer than
  // the link gives 404.
  auto head = s.exchange("HEAD", path, std::nullopt, "", {}, std::nullopt);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], size);
  EXPECT_EQ(head.headers["accept-ranges"], "bytes");
  EXPECT_EQ(s.get_path(path + "x").status, 404);
}
