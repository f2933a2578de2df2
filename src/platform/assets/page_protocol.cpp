#include "platform/assets/page_protocol.hpp"

#include "core/hex.hpp"
#include "core/log.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/canonicalize.hpp"

namespace tobrink::platform::assets {

namespace {

constexpr const char* kTarget = "tobrink_lib::platform::assets";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The image type the bytes announce, or "".
std::string_view sniff_image(std::string_view body) {
  if (body.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (body.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return "image/vnd.microsoft.icon";
  if (body.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (body.substr(0, 4) == "GIF8") return "image/gif";
  if (body.size() >= 12 && body.substr(0, 4) == "RIFF" && body.substr(8, 4) == "WEBP") return "image/webp";
  return "";
}

}  // namespace

std::string content_type(std::string_view key, std::string_view body) {
  struct Known {
    std::string_view ext, mime;
  };
  static constexpr Known kKnown[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".png", "image/png"},  {".ico", "image/vnd.microsoft.icon"}, {".txt", "text/plain"},
  };
  for (const auto& k : kKnown) {
    if (!ends_with(key, k.ext)) continue;
    if (k.mime.starts_with("image/"))
      if (auto sniffed = sniff_image(body); !sniffed.empty()) return std::string(sniffed);
    return std::string(k.mime);
  }
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = core::hex_value(text[i + 1]), lo = core::hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return platform::assets::sanitize_utf8(bytes);
}

std::optional<PageResponse> answer_page_request(const AssetSet& set, std::string_view request_path,
                                                std::string_view policy) {
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  const std::string tries[] = {path, path + ".html", path + "/index.html", "index.html"};
  const AssetEntryData* entry = nullptr;
  std::size_t n = 0;
  for (; n < std::size(tries); ++n) {
    entry = set.find("/" + tries[n]);
    if (entry) break;
    if (n + 1 < std::size(tries))
      log::debug(kTarget, "asset not found, trying the next name", {{"path", tries[n]}, {"next", tries[n + 1]}});
  }
  if (!entry) {
    log::error(kTarget, "asset not found", {{"path", path}});
    return std::nullopt;
  }

  PageResponse response;
  response.key = std::string(entry->key);
  response.body = *set.read(entry->key);
  if (ends_with(response.key, ".html")) {
    CompletedPage page =
        complete_page_policy(policy, std::move(response.body), set.script_digests(), set.page_digests(response.key));
    response.body = std::move(page.body);
    response.policy = std::move(page.policy);
  }
  response.mime = content_type(response.key, response.body);
  return response;
}

framework::Asset to_framework_asset(PageResponse response) {
  framework::Asset asset;
  asset.mime = std::move(response.mime);
  asset.body.assign(response.body.begin(), response.body.end());
  if (response.policy) asset.headers.emplace_back(std::string(kCspHeader), std::move(*response.policy));
  return asset;
}

framework::App::AssetProvider page_provider(const AssetSet& set, std::string policy) {
  return [&set, policy = std::move(policy)](std::string_view path) -> std::optional<framework::Asset> {
    auto response = answer_page_request(set, path, policy);
    if (!response) return std::nullopt;
    return to_framework_asset(std::move(*response));
  };
}

void install_page_protocol(framework::App& app, const AssetSet& set, std::string policy) {
  app.set_asset_provider(page_provider(set, std::move(policy)));
}

}  // namespace tobrink::platform::assets
