// tobrink_asset_tool: turns the page build's output folder into the generated C++ of
// the embedded asset set. Every file becomes one Brotli-compressed entry keyed by its
// path; HTML pages are first rewritten in canonical serialised form with the style
// nonce placeholder on every style element and their inline scripts digested; every
// script file is digested; the checked pages get their canonical length and SHA-256.
//
//   tobrink_asset_tool --input DIR --output FILE.cpp [--check PAGE]... [--require PAGE]...
//
// --check names a page whose integrity constants are recorded when the build has it;
// --require names a file the build must have. The output is rewritten only when its
// text changes, so an unchanged page build recompiles nothing.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/assets/csp.hpp"
#include "platform/assets/canonicalize.hpp"

namespace fs = std::filesystem;
namespace integrity = tobrink::platform::assets;

namespace {

struct Options {
  fs::path input, output;
  std::vector<std::string> checked, required;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "tobrink_asset_tool: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) fail("sha256 failed");
  return std::string(reinterpret_cast<char*>(digest), len);
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// 'sha256-<base64>': the form a CSP source takes.
std::string csp_digest(std::string_view bytes) {
  const std::string d = sha256(bytes);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, reinterpret_cast<const unsigned char*>(d.data()), static_cast<int>(d.size()));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

bool compressible(std::string_view key) {
  for (std::string_view ext : {".html", ".js", ".css", ".txt", ".svg", ".json", ".ico"})
    if (key.ends_with(ext)) return true;
  return false;
}

std::string brotli(std::string_view bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  // Pictures are compressed already: a quick pass is all they are worth.
  const int quality = text ? BROTLI_MAX_QUALITY : 4;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli failed");
  out.resize(size);
  return out;
}

// A C++ string literal of arbitrary bytes, split over lines. Escapes are always three
// octal digits, so a following digit can never join them.
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t kLine = 120;
  std::size_t column = 0;
  out << "    \"";
  for (unsigned char c : bytes) {
    if (column >= kLine) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << "\"";
}

std::string cpp_literal(std::string_view text) {
  std::ostringstream s;
  write_literal(s, text);
  std::string r = s.str();
  return r.substr(4);  // without the indentation
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value for " + arg);
      return argv[++i];
    };
    if (arg == "--input") o.input = value();
    else if (arg == "--output") o.output = value();
    else if (arg == "--check") o.checked.push_back(value());
    else if (arg == "--require") o.required.push_back(value());
    else fail("unknown argument " + arg);
  }
  if (o.input.empty() || o.output.empty()) fail("--input and --output are required");
  return o;
}

// True when each nonce placeholder of the build form stands as the whole value of a
// nonce attribute and the canonical form holds none, in any case: swapping the
// placeholders for digits then leaves the canonical form as it is.
bool placeholders_only_as_nonces(std::string_view page, std::string_view canonical) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string canonical_lower = lower(canonical);
  for (std::string_view placeholder : {tobrink::platform::assets::kScriptNoncePlaceholder,
                                       tobrink::platform::assets::kStyleNoncePlaceholder}) {
    if (canonical_lower.find(lower(placeholder)) != std::string::npos) return false;
    constexpr std::string_view before = " nonce=\"";
    for (std::size_t at = page.find(placeholder); at != std::string_view::npos; at = page.find(placeholder, at + 1)) {
      if (at < before.size() || page.substr(at - before.size(), before.size()) != before) return false;
      if (page.substr(at + placeholder.size(), 1) != "\"") return false;
    }
  }
  return true;
}

struct Entry {
  std::string key;
  std::string bytes;  // as served (HTML rewritten)
};

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse_args(argc, argv);
  if (!fs::is_directory(opt.input)) fail(opt.input.string() + " is not a folder");

  std::map<std::string, Entry> entries;  // by key: a stable order
  for (const auto& item : fs::recursive_directory_iterator(opt.input)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + fs::relative(item.path(), opt.input).generic_string();
    entries[key] = Entry{key, read_file(item.path())};
  }
  for (const auto& r : opt.required)
    if (!entries.contains("/" + r)) fail("the page build has no " + r);

  std::vector<std::string> script_digests;
  std::map<std::string, std::vector<std::string>> page_digests;
  struct Checked {
    std::string key;
    std::size_t length;
    std::string sha256;
    std::string stored_sha256;  // empty: the start-up check always parses the page
  };
  std::vector<Checked> checked;
  for (auto& [key, e] : entries) {
    if (key.ends_with(".html")) {
      integrity::BuildPage page = integrity::rewrite_page_for_build(e.bytes, tobrink::platform::assets::kStyleNoncePlaceholder);
      e.bytes = std::move(page.html);
      auto& digests = page_digests[key];
      for (const auto& script : page.inline_scripts) digests.push_back(csp_digest(script));
      if (std::find(opt.checked.begin(), opt.checked.end(), key.substr(1)) != opt.checked.end()) {
        const std::string canonical = integrity::canonicalize_page(e.bytes);
        checked.push_back({key, canonical.size(), hex(sha256(canonical)),
                           placeholders_only_as_nonces(e.bytes, canonical) ? hex(sha256(e.bytes)) : std::string()});
      }
    } else if (key.ends_with(".js")) {
      script_digests.push_back(csp_digest(e.bytes));
    }
  }

  std::ostringstream out;
  out << "// Generated by tobrink_asset_tool from the page build; do not edit.\n"
         "#include \"platform/assets/asset_data.hpp\"\n\n"
         "namespace tobrink::platform::assets {\n"
         "namespace {\n\n"
         "using namespace std::string_view_literals;\n\n";
  std::size_t index = 0;
  std::size_t total_raw = 0, total_compressed = 0;
  std::vector<std::string> entry_rows;
  for (const auto& [key, e] : entries) {
    const std::string packed = brotli(e.bytes, compressible(key));
    total_raw += e.bytes.size();
    total_compressed += packed.size();
    out << "// " << key << ": " << e.bytes.size() << " bytes\n";
    out << "constexpr char kData" << index << "[] =\n";
    write_literal(out, packed);
    out << ";\n\n";
    entry_rows.push_back("    {" + cpp_literal(key) + "sv, kData" + std::to_string(index) + ", " + std::to_string(packed.size()) +
                         ", " + std::to_string(e.bytes.size()) + "},\n");
    ++index;
  }
  out << "constexpr AssetEntryData kEntries[] = {\n";
  for (const auto& row : entry_rows) out << row;
  out << "};\n\n";

  out << "constexpr std::string_view kScriptDigests[] = {\n";
  for (const auto& d : script_digests) out << "    " << cpp_literal(d) << "sv,\n";
  if (script_digests.empty()) out << "    \"\"sv,  // placeholder: no script file\n";
  out << "};\n\n";

  std::size_t page_index = 0;
  for (const auto& [key, digests] : page_digests) {
    out << "constexpr std::string_view kPage" << page_index << "[] = {\n";
    for (const auto& d : digests) out << "    " << cpp_literal(d) << "sv,\n";
    if (digests.empty()) out << "    \"\"sv,  // placeholder: no inline script\n";
    out << "};\n";
    ++page_index;
  }
  out << "\nconstexpr PageDigestsData kPages[] = {\n";
  page_index = 0;
  for (const auto& [key, digests] : page_digests)
    out << "    {" << cpp_literal(key) << "sv, kPage" << page_index++ << ", " << digests.size() << "},\n";
  if (page_digests.empty()) out << "    {\"\"sv, nullptr, 0},\n";
  out << "};\n\n";

  out << "constexpr CheckedPageData kChecked[] = {\n";
  for (const auto& c : checked)
    out << "    {" << cpp_literal(c.key) << "sv, " << c.length << ", " << cpp_literal(c.sha256) << "sv, "
        << cpp_literal(c.stored_sha256) << "sv},\n";
  if (checked.empty()) out << "    {\"\"sv, 0, \"\"sv},\n";
  out << "};\n\n";

  out << "}  // namespace\n\n"
         "constinit const AssetSetData kEmbeddedAssetData{\n"
         "    kEntries, " << entries.size() << ",\n"
         "    kScriptDigests, " << script_digests.size() << ",\n"
         "    kPages, " << page_digests.size() << ",\n"
         "    kChecked, " << checked.size() << ",\n"
         "};\n\n"
         "}  // namespace tobrink::platform::assets\n";

  const std::string text = out.str();
  std::error_code ec;
  if (fs::exists(opt.output, ec) && read_file(opt.output) == text) return 0;
  fs::create_directories(opt.output.parent_path(), ec);
  const fs::path tmp = opt.output.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, opt.output, ec);
  if (ec) fail("cannot write " + opt.output.string() + ": " + ec.message());
  std::cout << "tobrink_asset_tool: " << entries.size() << " files, " << total_raw << " bytes, " << total_compressed
            << " compressed\n";
  return 0;
}
