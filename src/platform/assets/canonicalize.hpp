// The one HTML canonicaliser of the program, shared by the asset build tool and the
// start-up page check: the page is decoded as UTF-8 (malformed sequences become
// U+FFFD), parsed as a whole document by the HTML parsing algorithm (gumbo) and
// written back by our own serialiser, whose rules are fixed: double-quoted
// attributes, lower-case names, raw text where the parser keeps raw text, void
// elements without end tags, template contents left out.
//
// Two forms come out of it: the canonical form, with every nonce attribute removed,
// on which the page digests are taken; and the build form, which keeps the
// attributes and puts a nonce placeholder on every style element.
//
// Pure functions; safe on any thread. Gumbo parses with scripting off, so the
// content of a noscript element is parsed as markup rather than as text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::platform::assets {

// The bytes as UTF-8, each malformed sequence (maximal subpart) replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The canonical form: never fails; every nonce attribute of every element is gone.
std::string canonicalize_page(std::string_view page);

struct BuildPage {
  std::string html;
  // The text of each inline script (a script element with text and no src), in
  // document order, exactly as it stands in html.
  std::vector<std::string> inline_scripts;
};

// The build form: the serialisation with every style element's nonce attribute set
// to style_nonce (replacing any nonce it had).
BuildPage rewrite_page_for_build(std::string_view page, std::string_view style_nonce);

}  // namespace tobrink::platform::assets
