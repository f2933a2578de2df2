// The page protocol: how a window's request for a path is answered from the asset
// set. Lookup falls back from the path to "<path>.html", "<path>/index.html" and
// finally "index.html" (so client-side routes get the main page); the entry is
// decompressed per request; HTML pages get fresh nonces and their
// Content-Security-Policy header. Both hosts serve through App::asset, which
// install_page_protocol wires to this.
// Thread-safe: only constant data and the response being built are touched.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/asset_set.hpp"
#include "platform/framework/app.hpp"

namespace tobrink::platform::assets {

inline constexpr std::string_view kCspHeader = "Content-Security-Policy";

struct PageResponse {
  std::string key;   // the entry that answered, e.g. "/index.html"
  std::string mime;
  std::string body;
  std::optional<std::string> policy;  // HTML only
};

// The content type from the file name; a .png or .ico whose bytes say another image
// type gets that type.
std::string content_type(std::string_view key, std::string_view body);

// Percent-decoding as UTF-8; invalid sequences become U+FFFD, a malformed escape
// stays as it stands.
std::string percent_decode(std::string_view text);

// nullopt only when even "index.html" is missing (logged as an error).
std::optional<PageResponse> answer_page_request(const AssetSet& set, std::string_view request_path,
                                                std::string_view policy);

framework::Asset to_framework_asset(PageResponse response);

// The resolver that answers from set under the given policy, as App::asset does once
// it is installed. The set must outlive it.
framework::App::AssetProvider page_provider(const AssetSet& set, std::string policy);

// Serves every window of app from set under the given policy. The set must outlive app.
void install_page_protocol(framework::App& app, const AssetSet& set, std::string policy);

}  // namespace tobrink::platform::assets
