// Build-time generator of the document table: reads every file of the web build, compresses each
// with brotli on its own, finds a perfect hash over the paths, and writes the blob, the index
// source and the assembler stub that embeds the blob. Same inputs give the same bytes.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "perfect_hash.h"

namespace fs = std::filesystem;
using quorbit::PerfectHashShape;

namespace {

struct SourceDocument {
  std::string key;
  std::string content;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Writes only when the bytes differ, so an unchanged table does not trigger a recompile.
void write_if_changed(const fs::path& path, const std::string& bytes) {
  if (fs::exists(path) && read_file(path) == bytes) return;
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

std::string compress(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const uint8_t*>(content.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

struct PerfectHash {
  PerfectHashShape shape{};
  std::vector<std::uint32_t> seeds;
  std::vector<std::int64_t> slot_document;  // document index per slot, -1 when empty
};

bool try_build(const std::vector<SourceDocument>& documents, PerfectHash& hash) {
  const auto& shape = hash.shape;
  std::vector<std::vector<std::uint32_t>> buckets(shape.bucket_count);
  for (std::uint32_t i = 0; i < documents.size(); ++i) {
    buckets[quorbit::bucket_of(shape, documents[i].key)].push_back(i);
  }
  std::vector<std::uint32_t> order(buckets.size());
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets first, ties by index, so the result does not depend on the sort's stability.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return buckets[a].size() != buckets[b].size() ? buckets[a].size() > buckets[b].size() : a < b;
  });
  hash.seeds.assign(shape.bucket_count, 0);
  hash.slot_document.assign(shape.slot_count, -1);
  std::vector<std::uint32_t> slots;
  for (const auto bucket : order) {
    if (buckets[bucket].empty()) break;
    bool placed = false;
    for (std::uint32_t seed = 1; seed < 4'000'000 && !placed; ++seed) {
      slots.clear();
      placed = true;
      for (const auto document : buckets[bucket]) {
        const auto slot = quorbit::slot_of(shape, seed, documents[document].key);
        if (hash.slot_document[slot] != -1 || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
          placed = false;
          break;
        }
        slots.push_back(slot);
      }
      if (placed) {
        hash.seeds[bucket] = seed;
        for (std::size_t i = 0; i < slots.size(); ++i) hash.slot_document[slots[i]] = buckets[bucket][i];
      }
    }
    if (!placed) return false;
  }
  return true;
}

PerfectHash build_perfect_hash(const std::vector<SourceDocument>& documents) {
  const auto count = static_cast<std::uint32_t>(documents.size());
  for (std::uint32_t extra = count / 8 + 1;; extra *= 2) {
    PerfectHash hash;
    hash.shape = {std::max<std::uint32_t>(1, count / 4 + 1), std::max<std::uint32_t>(1, count + extra)};
    if (try_build(documents, hash)) return hash;
  }
}

std::string c_string_literal(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_document_table WEB_BUILD_DIR OUTPUT_DIR NAME\n";
    return 2;
  }
  try {
    const fs::path web_dir = argv[1];
    const fs::path out_dir = argv[2];
    // NAME names the accessor function, the blob symbols and the output files.
    const std::string name = argv[3];
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
      throw std::runtime_error("NAME must be a lower-case identifier");
    }
    if (!fs::is_directory(web_dir)) throw std::runtime_error("web build not found at " + web_dir.string());
    if (!fs::exists(web_dir / "index.html")) throw std::runtime_error("web build has no index.html");
    fs::create_directories(out_dir);

    std::vector<SourceDocument> documents;
    for (const auto& item : fs::recursive_directory_iterator(web_dir)) {
      if (!item.is_regular_file()) continue;
      const auto relative = fs::relative(item.path(), web_dir).generic_string();
      documents.push_back({"/" + relative, read_file(item.path()), {}});
    }
    std::sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

    // Skip the slow compression when nothing changed since the last run.
    std::uint64_t digest = 0;
    for (const auto& d : documents) {
      digest = quorbit::seeded_hash(static_cast<std::uint32_t>(digest), d.key) ^ (digest * 31);
      digest = quorbit::seeded_hash(static_cast<std::uint32_t>(digest >> 7), d.content) ^ (digest * 131);
    }
    const auto digest_text = std::to_string(digest) + " " + std::to_string(documents.size()) + "\n";
    const fs::path digest_path = out_dir / (name + ".digest");
    const fs::path summary_path = out_dir / (name + ".summary");
    if (fs::exists(digest_path) && fs::exists(summary_path) && fs::exists(out_dir / (name + ".bin")) &&
        fs::exists(out_dir / (name + "_index.cpp")) && fs::exists(out_dir / (name + "_blob.S")) &&
        read_file(digest_path) == digest_text) {
      std::cout << read_file(summary_path);
      return 0;
    }

    std::uint64_t expanded = 0;
    std::uint64_t compressed = 0;
    for (auto& d : documents) {
      d.compressed = compress(d.content);
      expanded += d.content.size();
      compressed += d.compressed.size();
    }

    const auto hash = build_perfect_hash(documents);

    // Blob: all keys, then all compressed documents, in key order.
    std::string blob;
    std::vector<std::uint32_t> key_offsets, data_offsets;
    for (const auto& d : documents) {
      key_offsets.push_back(static_cast<std::uint32_t>(blob.size()));
      blob += d.key;
    }
    for (const auto& d : documents) {
      while (blob.size() % 4) blob.push_back('\0');
      data_offsets.push_back(static_cast<std::uint32_t>(blob.size()));
      blob += d.compressed;
    }
    if (blob.size() > UINT32_MAX) throw std::runtime_error("document table larger than 4 GiB");

    std::ostringstream index;
    index << "// Generated by make_document_table from the web build. Do not edit.\n"
          << "#include \"document_table.h\"\n\n"
          << "extern \"C\" const std::byte " << name << "_blob[];\n"
          << "extern \"C\" const std::byte " << name << "_blob_end[];\n\n"
          << "namespace quorbit {\nnamespace {\n"
          << "constexpr std::uint32_t kBucketSeeds[] = {";
    for (std::size_t i = 0; i < hash.seeds.size(); ++i) index << (i % 16 ? " " : "\n    ") << hash.seeds[i] << ",";
    index << "\n};\n\nconstexpr DocumentEntry kSlots[] = {\n";
    for (const auto document : hash.slot_document) {
      if (document < 0) {
        index << "    {0, 0, 0, 0, 0},\n";
        continue;
      }
      const auto& d = documents[static_cast<std::size_t>(document)];
      index << "    {" << key_offsets[document] << ", " << d.key.size() << ", " << data_offsets[document] << ", "
            << d.compressed.size() << ", " << d.content.size() << "},  // " << c_string_literal(d.key) << "\n";
    }
    index << "};\n}  // namespace\n\n"
          << "const DocumentTable& " << name << "() {\n"
          << "  static const DocumentTableData data{\n"
          << "      {" << hash.shape.bucket_count << ", " << hash.shape.slot_count << "},\n"
          << "      kBucketSeeds,\n      kSlots,\n"
          << "      std::span<const std::byte>(" << name << "_blob, static_cast<std::size_t>(" << name
          << "_blob_end - " << name << "_blob)),\n"
          << "      " << documents.size() << "};\n"
          << "  static const DocumentTable table(data);\n  return table;\n}\n\n}  // namespace quorbit\n";

    std::ostringstream assembly;
    assembly << "/* Generated by make_document_table: embeds the document blob. */\n"
             << "    .section .rodata\n    .balign 16\n"
             << "    .global " << name << "_blob\n    .type " << name << "_blob, @object\n"
             << name << "_blob:\n"
             << "    .incbin " << c_string_literal(fs::absolute(out_dir / (name + ".bin")).string()) << "\n"
             << "    .global " << name << "_blob_end\n"
             << name << "_blob_end:\n"
             << "    .byte 0\n"
             << "    .section .note.GNU-stack,\"\",@progbits\n";

    std::ostringstream summary;
    summary << "document table: " << documents.size() << " documents, " << compressed << " bytes compressed, "
            << expanded << " bytes expanded\n";

    write_if_changed(out_dir / (name + ".bin"), blob);
    write_if_changed(out_dir / (name + "_index.cpp"), index.str());
    write_if_changed(out_dir / (name + "_blob.S"), assembly.str());
    write_if_changed(summary_path, summary.str());
    write_if_changed(digest_path, digest_text);
    std::cout << summary.str();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "make_document_table: " << error.what() << "\n";
    return 1;
  }
}
