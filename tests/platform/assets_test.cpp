/*
 * Checks how page requests become stored files, media types and security policies, how a served
 * page is compared with its stored form, and which link targets may open in the window. A small
 * in-memory set is packed with Brotli, described by pointer records and wrapped in an AssetSet,
 * which the request tests query under the production policy. Expected script digests are computed
 * here from the plain bytes, so the set's own lists are held against a separate hash. The later
 * tests turn to the assets built into the program and to navigation.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "crypto/base64.hpp"
#include "crypto/primitives.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/navigation.hpp"
#include "platform/assets/page_protocol.hpp"

using namespace tobrink;
using namespace tobrink::platform::assets;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Wraps the hash in single quotes, the form a policy source list takes. SHA-256 gives 32 bytes and
// base64 makes 44 characters of them, so the result has 8 + 44 + 1 = 53 characters, the size the
// embedded digests are checked for.
std::string csp_digest(std::string_view bytes) {
  return "'sha256-" + crypto::base64_encode(crypto::sha256(crypto::as_bytes(bytes))) + "'";
}

// A small set built the way the build tool builds one.
class TestSet {
 public:
  // Works in two passes. The first fills the owning vectors; the later loops take views and data
  // pointers into them. Taken during the first pass, these would dangle once a vector grew, as
  // short strings keep their bytes inside the string object.
  explicit TestSet(std::map<std::string, std::string> files, std::vector<std::string> page_scripts = {}) {
    for (auto& [key, bytes] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
      // Goes in as the room available and comes back as the bytes written, to which the buffer is
      // then cut.
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      keys_.push_back(key);
      packed_.push_back(std::move(packed));
      sizes_.push_back(bytes.size());
      if (key.ends_with(".js")) script_digest_texts_.push_back(csp_digest(bytes));
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], packed_[i].data(), packed_[i].size(), sizes_[i]});
    for (const auto& d : script_digest_texts_) script_digests_.push_back(d);
    page_digest_texts_ = std::move(page_scripts);
    for (const auto& d : page_digest_texts_) page_digests_.push_back(d);
    pages_.push_back({"/unlock.html", page_digests_.data(), page_digests_.size()});
    data_ = {entries_.data(), entries_.size(), script_digests_.data(), script_digests_.size(),
             pages_.data(), pages_.size(), nullptr, 0};
    // Built last, because data_ and the vectors it points to must be complete first; the optional
    // allows that in the constructor body.
    set_.emplace(data_);
  }
  const AssetSet& set() const { return *set_; }

 private:
  std::vector<std::string> keys_, packed_, script_digest_texts_, page_digest_texts_;
  std::vector<std::size_t> sizes_;
  std::vector<AssetEntryData> entries_;
  std::vector<std::string_view> script_digests_, page_digests_;
  std::vector<PageDigestsData> pages_;
  // Holds addresses inside the vectors above. standard_set returns a temporary that is constructed
  // directly in the caller's variable, so they belong to the object the test uses; a member-wise
  // copy would keep pointing into its source.
  AssetSetData data_{};
  std::optional<AssetSet> set_;
};

const std::string kUnlockPage =
    "<!DOCTYPE html><html><head><style nonce=\"__TOBRINK_STYLE_NONCE__\">p{}</style></head>"
    "<body><script>go()</script></body></html>";

TestSet standard_set() {
  return TestSet(
      {
          {"/index.html", "<!DOCTYPE html><html><head></head><body><div id=\"root\"></div></body></html>"},
          {"/unlock.html", kUnlockPage},
          {"/docs/index.html", "<p>docs</p>"},
          {"/Big Logo.png", kPng},
          {"/assets/index-AbCd1234.js", "console.log(1)"},
          {"/assets/App-Ye4RfYnB.js", "export{}"},
          {"/assets/index-CJJnWB0B.css", "p{}"},
          {"/placeholder.txt", "note"},
      },
      {csp_digest("go()")});
}

// Cuts one directive out of a policy without its semicolon: "script-src 'self'; img-src data:"
// gives "script-src 'self'". As the last directive it runs to the end of the text. It must be
// present, because substr throws when start is npos.
std::string script_src(const std::string& policy) {
  const auto start = policy.find("script-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

}  // namespace

// The query and fragment are dropped, then the name is tried as it stands, with .html, as a
// directory's index.html and last as the main page. So /unlock ends at /unlock.html, /docs at
// /docs/index.html, and /plans, which matches nothing, at /index.html.
TEST(PageRequest, LookupWithFallbacks) {
  const TestSet t = standard_set();
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"index.html", "/index.html"},
      {"/plans", "/index.html"},
      {"/dashboard/accounts?tab=1", "/index.html"},
      {"/unlock", "/unlock.html"},
      {"/unlock/", "/unlock.html"},
      {"unlock.html", "/unlock.html"},
      {"/unlock.html#token=abc", "/unlock.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/Big%20Logo.png", "/Big Logo.png"},
      {"/Big Logo.png", "/Big Logo.png"},
      {"/big%20logo.png", "/index.html"},  // keys are case-sensitive
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    auto r = answer_page_request(t.set(), c.path, production_policy());
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

TEST(PageRequest, EachFallbackIsLoggedAndAMissingMainPageFails) {
  const TestSet t = standard_set();
  log::CaptureSink sink;
  ASSERT_TRUE(answer_page_request(t.set(), "/plans", production_policy()));
  const auto misses = sink.find("asset not found, trying the next name");
  // Four names are tried for plans and the first three fail, so there are three misses, each
  // naming the next candidate.
  ASSERT_EQ(misses.size(), 3u);
  EXPECT_EQ(*misses[0].field("path"), "plans");
  EXPECT_EQ(*misses[0].field("next"), "plans.html");
  EXPECT_EQ(*misses[1].field("next"), "plans/index.html");
  EXPECT_EQ(*misses[2].field("next"), "index.html");
  EXPECT_EQ(misses[0].level, log::Level::Debug);

  const TestSet without_index({{"/unlock.html", kUnlockPage}});
  EXPECT_FALSE(answer_page_request(without_index.set(), "/plans", production_policy()));
  // The same sink is still capturing. The debug messages begin with these words too, so a count of
  // 1 holds only if find compares whole messages. The error names the path asked for, not the last
  // name tried.
  const auto failed = sink.find("asset not found");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].field("path"), "plans");
  EXPECT_EQ(failed[0].level, log::Level::Error);
}

TEST(PageRequest, BodiesAreTheFilesAndOnlyPagesCarryAPolicy) {
  const TestSet t = standard_set();
  auto logo = answer_page_request(t.set(), "/Big%20Logo.png", production_policy());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->body, kPng);
  EXPECT_EQ(logo->mime, "image/png");
  EXPECT_FALSE(logo->policy);

  auto asset = to_framework_asset(*answer_page_request(t.set(), "/", production_policy()));
  ASSERT_EQ(asset.headers.size(), 1u);
  EXPECT_EQ(asset.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(asset.mime, "text/html");
}

TEST(PageRequest, PagesGetFreshNoncesAndTheSetsDigests) {
  const TestSet t = standard_set();
  auto a = answer_page_request(t.set(), "/unlock.html", production_policy());
  auto b = answer_page_request(t.set(), "/unlock.html", production_policy());
  ASSERT_TRUE(a && b && a->policy && b->policy);
  EXPECT_EQ(a->body.find("__TOBRINK_STYLE_NONCE__"), std::string::npos);
  // The two answers can differ just in the nonce, so equal bodies or policies would mean that one
  // was reused.
  EXPECT_NE(a->body, b->body);
  EXPECT_NE(*a->policy, *b->policy);

  // The 7 skips nonce=" and lands on the first digit. The text up to the next quote must appear
  // unchanged in the style-src of the same answer, or the browser would not match the two.
  const auto nonce_at = a->body.find("nonce=\"") + 7;
  const std::string nonce = a->body.substr(nonce_at, a->body.find('"', nonce_at) - nonce_at);
  EXPECT_FALSE(nonce.empty());
  EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(a->policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"), std::string::npos);

  // The script files' digests, then the page's own.
  std::string want = "script-src 'self'";
  for (auto d : t.set().script_digests()) want += " " + std::string(d);
  want += " " + csp_digest("go()");
  EXPECT_EQ(script_src(*a->policy), want);

  // The main page has no placeholder and no inline script: the script files only.
  auto index = answer_page_request(t.set(), "/", production_policy());
  EXPECT_EQ(index->policy->find("nonce"), std::string::npos);
  std::string files = "script-src 'self'";
  for (auto d : t.set().script_digests()) files += " " + std::string(d);
  EXPECT_EQ(script_src(*index->policy), files);
}

// For text files the extension decides: a body of x passes as a script. For images the leading
// bytes decide, so a PNG named icon.ico is image/png and JPEG bytes in photo.png are image/jpeg.
// Other names, SVG included, fall back to application/octet-stream.
TEST(ContentType, ByNameAndForImagesByContent) {
  struct Case {
    const char* key;
    std::string body;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "<p>", "text/html"},
      {"/assets/a.js", "x", "text/javascript"},
      {"/assets/a.css", "x", "text/css"},
      {"/tray.png", kPng, "image/png"},
      {"/icon.ico", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
      {"/icon.ico", kPng, "image/png"},
      {"/photo.png", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/placeholder.txt", "x", "text/plain"},
      {"/assets/font.woff2", "x", "application/octet-stream"},
      {"/logo.svg", "<svg/>", "application/octet-stream"},
      {"/noext", "x", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.key, c.body), c.mime) << c.key;
}

// Escapes become bytes and the result is read as UTF-8. %C3%A9 gives the two bytes of one
// character; a lone %FF is not valid UTF-8 and becomes the three-byte replacement character
// U+FFFD. Escapes cut short or not hexadecimal stay as written.
TEST(PercentDecode, BytesAsUtf8) {
  EXPECT_EQ(percent_decode("/Big%20Logo.png"), "/Big Logo.png");
  EXPECT_EQ(percent_decode("/caf%C3%A9"), "/caf\xC3\xA9");
  EXPECT_EQ(percent_decode("/bad%FF"), "/bad\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%4"), "/%4");
  EXPECT_EQ(percent_decode("/%zz"), "/%zz");
}

TEST(Policy, ProductionTextAdmitsNoOutsideOrigin) {
  EXPECT_EQ(production_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data:; connect-src 'self' ipc:; frame-src 'none'; object-src 'none'; base-uri 'none'; "
            "form-action 'self'; frame-ancestors 'none'; worker-src 'none'; manifest-src 'self'");
  EXPECT_NE(production_policy("https://relay.example.org").find("connect-src 'self' ipc: https://relay.example.org;"),
            std::string::npos);
  EXPECT_NE(production_policy("https://relay.example.org:8443").find("ipc: https://relay.example.org:8443;"),
            std::string::npos);
  // A value that is not a bare https origin is dropped, leaving the policy as it is without one.
  // Inserted as text, the third value would end connect-src at its semicolon and begin a second
  // script-src.
  for (const char* bad : {"http://relay.example.org", "https://relay.example.org/path", "https://x; script-src *",
                          "https://", "https://a b", "https://x:99999x", "*"})
    EXPECT_EQ(production_policy(bad), production_policy()) << bad;
}

// Both placeholders are the same text, so their values differ only if each occurrence is filled
// separately. The policy must list both, or the browser would refuse one of the scripts.
TEST(Policy, CompletionFillsEveryPlaceholderWithItsOwnNonce) {
  const std::string page = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script>" +
                           "<script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"></script>";
  const std::string_view digests[] = {"'sha256-a'"};
  auto done = complete_page_policy("default-src 'self'", page, digests, {});
  EXPECT_EQ(done.body.find(kScriptNoncePlaceholder), std::string::npos);
  const auto first = done.body.find("nonce=\"") + 7;
  const auto second = done.body.find("nonce=\"", first) + 7;
  const std::string n1 = done.body.substr(first, done.body.find('"', first) - first);
  const std::string n2 = done.body.substr(second, done.body.find('"', second) - second);
  EXPECT_NE(n1, n2);
  // The missing directive is added: nonces first, then the digests.
  EXPECT_EQ(done.policy, "default-src 'self'; script-src 'nonce-" + n1 + "' 'nonce-" + n2 + "' 'sha256-a'");

  // Rejoining the directives also evens out their blanks. With no placeholder and no digests there
  // is nothing to list, so no script-src is added.
  auto untouched = complete_page_policy("default-src  'self' ;  img-src data:", "<p></p>", {}, {});
  EXPECT_EQ(untouched.policy, "default-src 'self'; img-src data:");
  EXPECT_EQ(untouched.body, "<p></p>");
}

TEST(Policy, AServedPageMatchesItsStoredFormOnlyWithNoncesInThePlaceholders) {
  const std::string script(kScriptNoncePlaceholder), style(kStyleNoncePlaceholder);
  const std::string stored = "<script nonce=\"" + script + "\"></script><style nonce=\"" + style + "\"></style>";
  const auto with = [](std::string_view first, std::string_view second) {
    return "<script nonce=\"" + std::string(first) + "\"></script><style nonce=\"" + std::string(second) + "\"></style>";
  };
  struct Case {
    std::string served;
    bool matches;
  };
  // The first row uses 18446744073709551615, the largest 64-bit number, with 20 digits; the
  // refused long one has 21. The last row has valid nonces but a capital S in the closing tag, so
  // text outside the placeholders must match byte for byte.
  const Case cases[] = {
      {with("1", "18446744073709551615"), true},
      {complete_page_policy("default-src 'self'", stored, {}, {}).body, true},
      {with("", "7"), false},                       // no nonce
      {with("123456789012345678901", "7"), false},  // longer than any 64-bit number
      {with("12a", "7"), false},                    // not digits only
      {with(script, "7"), false},                   // a placeholder left unfilled
      {with("12", "7") + " ", false},               // a byte more
      {with("12", "7").substr(1), false},           // a byte less
      {"<script nonce=\"12\"></script><style nonce=\"7\"></Style>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stored_page_with_nonces(c.served, stored), c.matches) << c.served;
  // A placeholder followed by a digit cannot be told from its nonce.
  EXPECT_FALSE(is_stored_page_with_nonces("<p>123</p>", "<p>" + script + "3</p>"));
  EXPECT_TRUE(is_stored_page_with_nonces("<p>plain</p>", "<p>plain</p>"));
}

TEST(EmbeddedAssets, HoldTheBuildWithItsDigests) {
  const AssetSet& set = embedded_assets();
  for (const char* key : {"/index.html", "/unlock.html", "/icon.png", "/logo.png", "/Big Logo.png", "/icon.ico",
                          "/tray.png", "/placeholder.txt"})
    EXPECT_TRUE(set.contains(key)) << key;

  // One digest per script file, each over the file as served.
  std::set<std::string> want;
  // Each entry is unpacked and its length compared with the recorded size. Digests go into sets
  // because the comparison is about which scripts are listed, not about their order.
  for (const auto& e : set.entries()) {
    const auto bytes = set.read(e.key);
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_EQ(bytes->size(), e.size) << e.key;
    if (e.key.ends_with(".js")) want.insert(csp_digest(*bytes));
  }
  std::set<std::string> have(set.script_digests().begin(), set.script_digests().end());
  // Two empty sets would compare equal, so the build must have at least one script.
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(have, want);
  for (const auto& d : have) EXPECT_EQ(d.size(), 53u);

  // The unlock page has one inline script, listed by its digest; the main page none.
  EXPECT_TRUE(set.page_digests("/index.html").empty());
  ASSERT_EQ(set.page_digests("/unlock.html").size(), 1u);
  const std::string unlock = *set.read("/unlock.html");
  // The 8 is the length of the tag. The digest covers just the text between the tags, blanks and
  // line ends included, because that is what a browser hashes for an inline script.
  const auto open = unlock.find("<script>") + 8;
  EXPECT_EQ(set.page_digests("/unlock.html")[0], csp_digest(unlock.substr(open, unlock.find("</script>", open) - open)));
  EXPECT_NE(unlock.find("<style nonce=\"__TOBRINK_STYLE_NONCE__\">"), std::string::npos);

  // The unlock page is standalone: it loads nothing.
  for (const char* loader : {" src=", " href=", "@import", "url("}) EXPECT_EQ(unlock.find(loader), std::string::npos) << loader;
}

// The origin is compared by scheme, host and port, so a neighbouring port is already foreign. Of
// the other targets, https and mailto are opened externally and the rest refused, plain http
// included.
TEST(Navigation, OnlyTheAssetOriginStaysInTheWindow) {
  const std::string origin = "http://127.0.0.1:40123";
  struct Case {
    const char* url;
    Navigation want;
  };
  // Several rows spell the loopback host differently: 2130706433 is 127 x 2^24 + 1, the same
  // address as one number, and others shorten it or write a part in hexadecimal. They are refused
  // even under https, as is a URL with a user name or without a host.
  const Case cases[] = {
      {"http://127.0.0.1:40123/plans", Navigation::stay},
      {"HTTP://127.0.0.1:40123/", Navigation::stay},
      {"http://127.0.0.1:40124/", Navigation::refuse},
      {"http://localhost:40123/", Navigation::refuse},
      {"https://www.opm.gov/retirement", Navigation::open_externally},
      {"HTTPS://Example.org", Navigation::open_externally},
      {"mailto:help@example.org", Navigation::open_externally},
      {"http://example.org/", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"data:text/html,<p>", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"tel:+15551234", Navigation::refuse},
      {"https://127.0.0.1/", Navigation::refuse},
      {"https://127.1/", Navigation::refuse},
      {"https://2130706433/", Navigation::refuse},
      {"https://0x7f.1/", Navigation::refuse},
      {"https://localhost./", Navigation::refuse},
      {"https://app.localhost/", Navigation::refuse},
      {"https://[::1]:8443/", Navigation::refuse},
      {"https://[::ffff:127.0.0.1]/", Navigation::refuse},
      {"https://0.0.0.0/", Navigation::refuse},
      {"https://user@example.org/", Navigation::refuse},
      {"https:///nohost", Navigation::refuse},
      {"plans", Navigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.url, origin), c.want) << c.url;
}
