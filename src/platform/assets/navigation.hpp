// Where a window may go: only the asset origin is loaded inside a window. Any other
// address is never loaded there; an https address on a public host and a mailto:
// address go to the system's browser or mail program, everything else (http, file,
// data, javascript, loopback hosts, addresses with credentials) is refused.
// Both hosts ask this before a navigation or a new window. Pure; safe on any thread.
#pragma once
#include <string_view>

namespace tobrink::platform::assets {

enum class Navigation { stay, open_externally, refuse };

// asset_origin: the scheme, host and port the pages are served from, e.g.
// "tobrink://localhost" or "http://127.0.0.1:40123".
Navigation decide_navigation(std::string_view url, std::string_view asset_origin);

}  // namespace tobrink::platform::assets
