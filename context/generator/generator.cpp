// Build-time tool: compresses every file of the built front end with Brotli, computes the
// content-security hashes and writes the asset table as a source file that embeds the
// compressed streams with .incbin.
//
//   quorel_asset_generator <front-end dir> <output dir>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html_scripts.hpp"
#include "sha256.hpp"
#include "web_files.hpp"

namespace fs = std::filesystem;
using quorel::generator::csp_source;

namespace {

struct Built {
  std::string path;  // "/" + relative path
  fs::path file;
  std::string bytes;
  std::string stored;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string compress(const Built& f) {
  // Fonts are compressed already; the encoder then falls back to uncompressed meta-blocks.
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (ends_with(f.path, ".woff2")) {
    mode = BROTLI_MODE_FONT;
  } else if (ends_with(f.path, ".html") || ends_with(f.path, ".js") || ends_with(f.path, ".css") ||
             ends_with(f.path, ".svg") || ends_with(f.path, ".json")) {
    mode = BROTLI_MODE_TEXT;
  }
  size_t size = BrotliEncoderMaxCompressedSize(f.bytes.size());
  if (size == 0) size = f.bytes.size() + 1024;
  // A window no larger than the file keeps the decoder's ring buffer small.
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  while (lgwin < BROTLI_MAX_WINDOW_BITS && (size_t(1) << lgwin) - 16 < f.bytes.size()) ++lgwin;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, lgwin, mode, f.bytes.size(),
                             reinterpret_cast<const uint8_t*>(f.bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed on " + f.path);
  }
  out.resize(size);
  return out;
}

bool decodes_to(std::string_view stored, std::string_view expected) {
  std::string out(expected.size(), '\0');
  size_t n = out.size();
  if (expected.empty()) out.resize(1), n = 1;
  const auto r =
      BrotliDecoderDecompress(stored.size(), reinterpret_cast<const uint8_t*>(stored.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data()));
  return r == BROTLI_DECODER_RESULT_SUCCESS && n == expected.size() &&
         std::string_view(out.data(), n) == expected;
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The entry chunks of the build manifest, as "/" paths; empty when there is no manifest.
std::set<std::string> manifest_entries(const fs::path& dir) {
  std::set<std::string> out;
  const fs::path manifest = dir / ".vite" / "manifest.json";
  if (!fs::exists(manifest)) return out;
  const auto j = nlohmann::json::parse(read_file(manifest));
  for (const auto& [key, chunk] : j.items()) {
    if (chunk.value("isEntry", false) && chunk.contains("file")) {
      out.insert("/" + chunk["file"].get<std::string>());
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorel_asset_generator <front-end dir> <output dir>\n";
    return 2;
  }
  try {
    const fs::path src = fs::absolute(argv[1]);
    const fs::path out = fs::absolute(argv[2]);
    const fs::path blobs = out / "blobs";
    fs::create_directories(blobs);

    std::vector<Built> files;
    for (auto& w : quorel::generator::web_app_files(src)) {
      Built b;
      b.path = std::move(w.key);
      b.file = std::move(w.file);
      files.push_back(std::move(b));
    }
    std::sort(files.begin(), files.end(),
              [](const Built& a, const Built& b) { return a.path < b.path; });
    if (files.empty()) throw std::runtime_error("no files in " + src.string());

    for (auto& f : files) {
      f.bytes = read_file(f.file);
      f.stored = compress(f);
      if (!decodes_to(f.stored, f.bytes)) throw std::runtime_error("round trip failed: " + f.path);
    }

    // Script hashes: the entry scripts first (from the manifest, or referenced by the page
    // shell), then every other script by path.
    std::set<std::string> entries = manifest_entries(src);
    std::map<std::string, std::vector<std::string>> page_hashes;
    for (const auto& f : files) {
      if (!ends_with(f.path, ".html")) continue;
      for (const auto& s : quorel::generator::html_scripts(f.bytes)) {
        if (s.inline_text) {
          if (!s.inline_text->empty()) page_hashes[f.path].push_back(csp_source(*s.inline_text));
        } else if (f.path == "/index.html" && s.src.rfind("/", 0) == 0) {
          entries.insert(s.src);
        }
      }
    }
    std::vector<const Built*> scripts;
    for (const auto& f : files) {
      if (ends_with(f.path, ".js") || ends_with(f.path, ".mjs")) scripts.push_back(&f);
    }
    std::stable_sort(scripts.begin(), scripts.end(), [&](const Built* a, const Built* b) {
      return entries.count(a->path) > entries.count(b->path);
    });

    std::ostringstream cpp;
    cpp << "// Generated by quorel_asset_generator from the built front end; do not edit.\n"
        << "#include \"quorel/context/assets.hpp\"\n\n";
    cpp << "__asm__(\n  \".pushsection .rodata.quorel_assets,\\\"a\\\",@progbits\\n\"\n";
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path blob = blobs / (std::to_string(i) + ".br");
      write_file(blob, files[i].stored);
      const std::string sym = "quorel_asset_blob_" + std::to_string(i);
      std::string quoted;
      for (char c : blob.string()) {
        if (c == '"' || c == '\\') quoted += "\\\\\\";
        quoted += c;
      }
      cpp << "  \".globl " << sym << "\\n.hidden " << sym << "\\n.type " << sym
          << ", @object\\n\"\n  \"" << sym << ":\\n.incbin \\\"" << quoted << "\\\"\\n.size " << sym
          << ", " << files[i].stored.size() << "\\n\"\n";
    }
    cpp << "  \".popsection\\n\");\n\n";
    for (size_t i = 0; i < files.size(); ++i) {
      cpp << "extern \"C\" const char quorel_asset_blob_" << i << "[];\n";
    }
    cpp << "\nnamespace quorel::context {\nnamespace {\n\n";
    cpp << "// path, stored bytes; decoded sizes in the comments.\n";
    cpp << "constexpr AssetEntry kAssets[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
      cpp << "    {" << c_string(files[i].path) << ", {quorel_asset_blob_" << i << ", "
          << files[i].stored.size() << "}},  // " << files[i].bytes.size() << "\n";
    }
    cpp << "};\n\nconstexpr CspHash kGlobalHashes[] = {\n";
    for (const Built* s : scripts) {
      cpp << "    {CspHash::Kind::Script, " << c_string(csp_source(s->bytes)) << "},  // "
          << s->path << "\n";
    }
    if (scripts.empty()) cpp << "    {CspHash::Kind::Script, {}},\n";
    cpp << "};\n\n";
    size_t n = 0;
    for (const auto& [path, hashes] : page_hashes) {
      cpp << "constexpr CspHash kPage" << n++ << "[] = {\n";
      for (const auto& h : hashes) cpp << "    {CspHash::Kind::Script, " << c_string(h) << "},\n";
      cpp << "};\n";
    }
    cpp << "constexpr PageHashes kPageHashes[] = {\n";
    n = 0;
    for (const auto& [path, hashes] : page_hashes) {
      cpp << "    {" << c_string(path) << ", kPage" << n++ << "},\n";
    }
    if (page_hashes.empty()) cpp << "    {{}, {}},\n";
    cpp << "};\n\n}  // namespace\n\n";
    cpp << "const EmbeddedAssets& embedded_assets() {\n"
        << "  static const EmbeddedAssets assets{kAssets, std::span(kGlobalHashes, "
        << scripts.size() << "), std::span(kPageHashes, " << page_hashes.size() << ")};\n"
        << "  return assets;\n}\n\n}  // namespace quorel::context\n";
    write_file(out / "asset_table.cpp", cpp.str());

    size_t stored = 0;
    size_t decoded = 0;
    for (const auto& f : files) {
      stored += f.stored.size();
      decoded += f.bytes.size();
    }
    std::cout << "asset table: " << files.size() << " files, " << decoded << " bytes stored as "
              << stored << ", " << scripts.size() << " script hashes, " << page_hashes.size()
              << " pages with inline scripts\n";
  } catch (const std::exception& e) {
    std::cerr << "quorel_asset_generator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
