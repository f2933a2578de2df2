/*
 * Checks how the unlock and setup pages are verified before the program starts. A page is parsed
 * and written back in one canonical form without nonces, and that form's length and SHA-256 are
 * compared with what the build recorded; a mismatch leaves diagnostic files and ends in a
 * ProgrammingError. The tests climb the same path: canonical form and UTF-8 repair, digest and
 * page comparison, report text and files, then the whole startup check against an app with chosen
 * pages. Tests that write diagnostics first point TMPDIR at a temporary folder and open a log
 * sink, and the startup tests find the files through the logged paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "platform/framework/app.hpp"
#include "platform/assets/canonicalize.hpp"
#include "shell/integrity/page_check.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::shell::integrity;
using namespace tobrink::platform::assets;
namespace assets = tobrink::platform::assets;
namespace fw = tobrink::platform::framework;

namespace {

// The exact texts the startup check must throw. Where a text has {}, the report's path is filled
// in by fmt::format, through fmt::runtime because the format reaches the call as a plain pointer;
// the two without it are compared as they stand.
constexpr const char* kFailedUnlock =
    "Tobrink: unlock window integrity check failed (AeadAuth) — see {}. Refusing to launch a tampered or out-of-sync "
    "bundle.";
constexpr const char* kMissingUnlock =
    "Tobrink: unlock.html missing from asset resolver in release build — bundle is incomplete. Refusing to launch.";
constexpr const char* kFailedSetup =
    "Tobrink: setup window integrity check failed (AeadAuth) — see {}. Refusing to launch a tampered or out-of-sync "
    "bundle.";
constexpr const char* kMissingSetup =
    "Tobrink: setup.html missing from asset resolver in release build — bundle is incomplete. Refusing to launch.";

std::string read_all(const std::filesystem::path& p) {
  // Binary mode keeps the bytes as written, which the comparisons with whole pages need. A file
  // that can't be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page as the program serves it (fresh nonces filled in).
std::string served_page(const char* name) {
  // Each call fills in new nonces, so two calls give different bytes for the same page. A refused
  // request becomes an empty string, which callers must rule out before relying on the page.
  auto r = assets::answer_page_request(assets::embedded_assets(), name, assets::production_policy());
  return r ? r->body : std::string();
}
std::string served_unlock_page() { return served_page("unlock.html"); }
std::string served_setup_page() { return served_page("setup.html"); }

// An application whose resolver answers the two pages with the given bytes (or not at
// all); the setup page is the built one unless given.
struct ResolverApp {
  // Passing nullopt stands for a missing page, while leaving out the second argument serves the
  // regular setup page. The provider captures both strings by value, so it doesn't depend on the
  // arguments staying alive.
  explicit ResolverApp(std::optional<std::string> unlock, std::optional<std::string> setup = served_setup_page()) {
    app.set_asset_provider([unlock, setup](std::string_view path) -> std::optional<fw::Asset> {
      // Names are compared without a leading slash, unlike the "/unlock.html" used to read the
      // embedded assets. An unknown name gives a null pointer and a missing page an empty
      // optional; both are answered as not found.
      const std::optional<std::string>* page = path == "unlock.html" ? &unlock : path == "setup.html" ? &setup : nullptr;
      if (!page || !*page) return std::nullopt;
      fw::Asset a;
      a.mime = "text/html";
      a.body.assign((*page)->begin(), (*page)->end());
      return a;
    });
  }
  fw::App app;
};

}  // namespace

TEST(Canonicalize, WritingRules) {
  struct Case {
    const char* name;
    std::string page;
    std::string want;
  };
  // The parser adds html, head and body to a fragment, so most expected strings are wrapped in
  // these. Rows whose element lands in the head, such as a script or template, spell out the whole
  // page.
  const std::string body_open = "<html><head></head><body>", body_close = "</body></html>";
  // Escaping depends on where the text stands. In an attribute the double quote, & and the
  // no-break space are escaped while < and > stay; in text <, > and & are escaped while the quote
  // stays. An HTML script is left raw, but a style inside svg is foreign content and is escaped
  // like ordinary text.
  const Case cases[] = {
      {"quotes and doctype", "<!DOCTYPE html><html><head></head><body><p class='a' id=b>x</p></body></html>",
       "<!DOCTYPE html>" + body_open + "<p class=\"a\" id=\"b\">x</p>" + body_close},
      {"upper-case names, implied elements", "<P ID=x>y</P>", body_open + "<p id=\"x\">y</p>" + body_close},
      {"attribute escapes", "<p title='a\"b<c>&amp;d&nbsp;'></p>",
       body_open + "<p title=\"a&quot;b<c>&amp;d&nbsp;\"></p>" + body_close},
      {"text escapes", "<p>a&lt;b &amp; c&gt;d&nbsp;\"</p>", body_open + "<p>a&lt;b &amp; c&gt;d&nbsp;\"</p>" + body_close},
      {"script text stays raw", "<script>if (a < b && c > d) {}</script>",
       "<html><head><script>if (a < b && c > d) {}</script></head><body></body></html>"},
      {"svg style text is escaped", "<svg><style>a>b</style></svg>",
       body_open + "<svg><style>a&gt;b</style></svg>" + body_close},
      {"bare attributes", "<script type=module crossorigin src=/a.js></script>",
       "<html><head><script type=\"module\" crossorigin=\"\" src=\"/a.js\"></script></head><body></body></html>"},
      {"every nonce goes, data-nonce stays",
       "<p nonce=1 data-nonce=2>x</p><svg nonce=\"3\"><circle NONCE=4 /></svg><style nonce=5></style>",
       body_open + "<p data-nonce=\"2\">x</p><svg><circle></circle></svg><style></style>" + body_close},
      {"void elements", "<br><img src=x><input disabled><hr>",
       body_open + "<br><img src=\"x\"><input disabled=\"\"><hr>" + body_close},
      {"template content is left out", "<template id=t><b>x</b></template>",
       "<html><head><template id=\"t\"></template></head><body></body></html>"},
      {"comments keep their place before the doctype", "<!--a--><!DOCTYPE html><!--b--><p>",
       "<!--a--><!DOCTYPE html><!--b-->" + body_open + "<p></p>" + body_close},
      {"doctype identifiers are dropped",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><p>",
       "<!DOCTYPE html>" + body_open + "<p></p>" + body_close},
      {"foreign names and namespaced attributes",
       "<svg viewBox=\"0 0 1 1\" xlink:href=\"x\" xmlns:xlink=\"u\" xml:lang=\"en\"><clippath/></svg>",
       body_open + "<svg viewBox=\"0 0 1 1\" xlink:href=\"x\" xmlns:xlink=\"u\" xml:lang=\"en\"><clipPath></clipPath></svg>" +
           body_close},
      {"unknown elements keep their lower-case name", "<My-Widget>hi</My-Widget>",
       body_open + "<my-widget>hi</my-widget>" + body_close},
      {"malformed UTF-8 becomes U+FFFD", "<p>\xff</p>", body_open + "<p>\xEF\xBF\xBD</p>" + body_close},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalize_page(c.page), c.want) << c.name;
}

TEST(Canonicalize, Utf8Repair) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  // Some literals are split, as in "\x82" "A", because A is a hex digit and would otherwise be
  // taken into the escape. E2 82 is a proper start of a longer sequence and is replaced as one
  // unit; ED A0 already fails at its second byte, so each of the three bytes is replaced alone.
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82" "A", r + "A"},           // a cut sequence is one replacement
      {"\xF0\x9F\x98" "A", r + "A"},
      {"\xED\xA0\x80", r + r + r},         // surrogates are not UTF-8
      {"\xC0\xAF", r + r},                 // nor are overlong forms
      {"\xF4\x90\x80\x80", r + r + r + r}, // nor code points above U+10FFFF
      {"\x80" "a", r + "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.want);
}

TEST(Canonicalize, BuildFormPutsThePlaceholderOnStylesAndListsInlineScripts) {
  const std::string page =
      "<html><head><style>a{}</style><style nonce=\"old\">b{}</style><script src=\"/x.js\"></script>"
      "<script>one()</script></head><body><p nonce=\"keep\"></p><script>two()</script><script></script></body></html>";
  // The placeholder is added to a style without a nonce and replaces an old one, but only on style
  // elements: the nonce on the paragraph stays, and scripts get none.
  const BuildPage built = rewrite_page_for_build(page, assets::kStyleNoncePlaceholder);
  EXPECT_EQ(built.html,
            "<html><head><style nonce=\"__TOBRINK_STYLE_NONCE__\">a{}</style><style nonce=\"__TOBRINK_STYLE_NONCE__\">"
            "b{}</style><script src=\"/x.js\"></script><script>one()</script></head><body><p nonce=\"keep\"></p>"
            "<script>two()</script><script></script></body></html>");
  // Listed in page order. The script with a src and the empty one are left out.
  EXPECT_EQ(built.inline_scripts, (std::vector<std::string>{"one()", "two()"}));
  // What the build writes reads back to the same canonical form.
  EXPECT_EQ(canonicalize_page(built.html), canonicalize_page(page));
}

TEST(Canonicalize, TheEmbeddedUnlockPageIsStableAndNonceFree) {
  const std::string built = *assets::embedded_assets().read("/unlock.html");
  const std::string canonical = canonicalize_page(built);
  // The canonical form is a fixed point: parsing and writing it again changes nothing.
  EXPECT_EQ(canonicalize_page(canonical), canonical);
  // The stored page already went through the build's rewrite, so a second pass must give the same
  // bytes.
  EXPECT_EQ(rewrite_page_for_build(built, assets::kStyleNoncePlaceholder).html, built);
  // This searches for the bare word, so it would also trip over a data-nonce attribute or a script
  // that mentions it, not just a nonce attribute that was left in.
  EXPECT_EQ(canonical.find("nonce"), std::string::npos);
}

TEST(DigestMatches, ExactlySixtyFourEqualCharacters) {
  const std::string d = sha256_hex("<p>");
  EXPECT_EQ(d, "33f2799467177287a29260780a107ac98ea63dd6165f67fcc0d74767d0a82090");
  std::string changed = d;
  // The digest ends in 0, so this is a real change, and it sits in the last place, where a
  // comparison that stops early would miss it.
  changed[63] = '1';
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(digest_matches(d, d));
  EXPECT_FALSE(digest_matches(changed, d));
  // Equal strings are still refused unless they have 64 characters, so a shortened or lengthened
  // expectation can't match itself.
  EXPECT_FALSE(digest_matches(d.substr(0, 63), d.substr(0, 63)));
  EXPECT_FALSE(digest_matches(d + "0", d + "0"));
  EXPECT_FALSE(digest_matches(upper, d));
  EXPECT_FALSE(digest_matches(d, d.substr(0, 63)));
}

TEST(VerifyPage, LengthThenDigest) {
  const std::string page = "<!DOCTYPE html><html><head></head><body><p>abc</p></body></html>";
  const std::string canonical = canonicalize_page(page);
  const std::string digest = sha256_hex(canonical);
  // Both values come from the canonical form, so quoting, tag case and nonces of the served page
  // don't count.
  const ExpectedPage expected{canonical.size(), digest};
  const auto aead = crypto::CryptoError::of(crypto::CryptoError::Kind::AeadAuth);

  EXPECT_TRUE(verify_page(page, expected));
  EXPECT_TRUE(verify_page("<!DOCTYPE html><P nonce='9'>abc", expected));  // another spelling, same tree
  // The blank after the body tag becomes a text node, which makes the canonical form one byte
  // longer.
  auto longer = verify_page("<!DOCTYPE html><html><head></head><body> <p>abc</p></body></html>", expected);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), aead);
  // Changing abc to abd keeps the length, so only the digest can tell the pages apart.
  auto same_length = verify_page("<!DOCTYPE html><html><head></head><body><p>abd</p></body></html>", expected);
  ASSERT_FALSE(same_length);
  // The same error comes back for a wrong length and a wrong digest, so a caller can't tell which
  // one failed.
  EXPECT_EQ(same_length.error(), aead);
}

TEST(VerifyPage, TheServedUnlockPagePassesWhateverItsNonces) {
  const std::string a = served_unlock_page(), b = served_unlock_page();
  ASSERT_FALSE(a.empty());
  // Proves the nonces really differ; with two identical pages, the two passes below would show
  // nothing about them.
  EXPECT_NE(a, b);
  EXPECT_TRUE(verify_unlock_page(a));
  EXPECT_TRUE(verify_unlock_page(b));
  const auto expected = built_in_expectation("unlock.html");
  ASSERT_TRUE(expected);
  // The recorded length counts the page without its nonces, so it holds for every serving.
  EXPECT_EQ(expected->canonical_length, canonicalize_page(a).size());
  // Each page passes only its own check.
  EXPECT_FALSE(verify_setup_page(a));
}

TEST(VerifyPage, TheServedSetupPagePassesWhateverItsNonces) {
  const std::string a = served_setup_page(), b = served_setup_page();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(verify_setup_page(a));
  EXPECT_TRUE(verify_setup_page(b));
  // The setup page must not pass as the unlock page either, the reverse of the check in the test
  // above.
  EXPECT_FALSE(verify_unlock_page(a));
  const auto expected = built_in_expectation("setup.html");
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->canonical_length, canonicalize_page(a).size());
  // The one image and the one inline script the page is built with.
  EXPECT_NE(a.find("<img src=\"icon.png\""), std::string::npos);
  EXPECT_EQ(assets::embedded_assets().page_digests("/setup.html").size(), 1u);
}

TEST(IntegrityReport, Layout) {
  // The three raw bytes "<p>" grow to 46 canonical ones once html, head, body and the closing tags
  // are added. The expected length, expected digest and both paths are printed as given.
  const std::string report = integrity_report("unlock", "<p>", 7715, std::string(64, 'a'), "/t/served.html", "/t/canonical.html");
  // With 46 bytes the rows hold 16, 16 and 14, and every row after the first is indented by 23
  // blanks. The page is shorter than 64 bytes, so the first and last dumps both show all of it and
  // are equal.
  const std::string dump =
      "3c 68 74 6d 6c 3e 3c 68 65 61 64 3e 3c 2f 68 65 \n"
      "                       61 64 3e 3c 62 6f 64 79 3e 3c 70 3e 3c 2f 70 3e \n"
      "                       3c 2f 62 6f 64 79 3e 3c 2f 68 74 6d 6c 3e ";
  EXPECT_EQ(report,
            "Tobrink unlock window integrity mismatch\n"
            "expected_canonical_byte_length: 7715\n"
            "actual_canonical_byte_length:   46\n"
            "actual_raw_byte_length:         3\n"
            "expected_canonical_sha256:      " + std::string(64, 'a') + "\n"
            "actual_canonical_sha256:        4ec82ea8d96d2cdaecc8dae02896ac43dd24bdccb8c60f8b844d5b9cba8ce67b\n"
            "actual_raw_sha256:              33f2799467177287a29260780a107ac98ea63dd6165f67fcc0d74767d0a82090\n"
            "served_html_path:               /t/served.html\n"
            "canonical_html_path:            /t/canonical.html\n"
            "\n"
            "first_64_canonical_bytes (hex): " + dump + "\n"
            "last_64_canonical_bytes (hex):  " + dump + "\n"
            "\n");
}

TEST(IntegrityReport, LongPagesDumpTheirEnds) {
  // Canonically this is 146 bytes: 107 for the paragraph and 39 for the tags around it. That is
  // more than 128, so the two dumps show separate stretches.
  const std::string page = "<p>" + std::string(100, 'x') + "</p>";
  const std::string canonical = canonicalize_page(page);
  const std::string report = integrity_report("setup", page, 1, "e", "s", "c");
  // Both labels are 32 characters long, the second with an extra blank, so adding 32 to either
  // position lands on the first hex digit. The first dump ends one character before the second
  // label, which leaves out the line's own newline.
  const auto first = report.find("first_64_canonical_bytes (hex): ");
  const auto last = report.find("last_64_canonical_bytes (hex):  ");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  // 64 bytes in four rows of sixteen.
  const std::string first_dump = report.substr(first + 32, last - 1 - (first + 32));
  EXPECT_EQ(std::count(first_dump.begin(), first_dump.end(), '\n'), 3);
  // Each byte takes three characters, two digits and a blank, which makes 192; each of the three
  // row breaks adds a newline and 23 blanks, 72 more, for 264 in all.
  EXPECT_EQ(first_dump.size(), 64 * 3 + 3 * 24);
  EXPECT_EQ(first_dump.substr(0, 6), "3c 68 ");
  const std::string last_dump = report.substr(last + 32);
  EXPECT_EQ(last_dump.substr(last_dump.size() - 8), "6c 3e \n\n");  // ...ml> then the closing empty line
}

TEST(IntegrityDiagnostic, WritesThreeFilesIntoAPrivateFolder) {
  tobrink::testing::TempDir tmp;
  // Has to be in place before the diagnostic is written, as it decides where the new folder is
  // made.
  tobrink::testing::EnvScope env("TMPDIR", tmp.path().string());
  log::CaptureSink sink;
  const std::string page = "<p>tampered</p>";
  // The length 42 and the row of b's are only passed on to the report; nothing here compares the
  // page with them.
  const DiagnosticFiles files = write_integrity_diagnostic("unlock", page, 42, std::string(64, 'b'));

  ASSERT_FALSE(files.report.empty());
  const auto folder = files.report.parent_path();
  EXPECT_EQ(folder.parent_path(), tmp.path());
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. Only the owner may enter the
  // folder, and the report inside is readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(files.served.filename(), "tobrink-unlock-served.html");
  EXPECT_EQ(files.canonical.filename(), "tobrink-unlock-canonical.html");
  EXPECT_EQ(files.report.filename(), "tobrink-unlock-integrity-report.txt");
  EXPECT_EQ(read_all(files.served), page);
  EXPECT_EQ(read_all(files.canonical), canonicalize_page(page));
  EXPECT_EQ(read_all(files.report),
            integrity_report("unlock", page, 42, std::string(64, 'b'), files.served, files.canonical));
  ASSERT_EQ(::stat(files.report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto logged = sink.find("wrote integrity diagnostic", "tobrink_lib::integrity_canonicalize");
  // An ASSERT, because the lines below index the first entry.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(*logged[0].field("report_path"), files.report.string());
  EXPECT_EQ(*logged[0].field("actual_raw_len"), std::to_string(page.size()));
  EXPECT_EQ(*logged[0].field("actual_canonical_len"), std::to_string(canonicalize_page(page).size()));
  EXPECT_EQ(*logged[0].field("expected_canonical_len"), "42");

  // A second failure never reuses or overwrites the first one's files.
  const DiagnosticFiles again = write_integrity_diagnostic("unlock", "<p>other</p>", 42, "x");
  // The file names are fixed for each window, so it is the fresh folder that keeps two diagnostics
  // apart.
  EXPECT_NE(again.report.parent_path(), folder);
  EXPECT_EQ(read_all(files.served), page);
}

TEST(StartupCheck, PassesForTheBuildAndRefusesATamperedOrMissingPage) {
  tobrink::testing::TempDir tmp;
  tobrink::testing::EnvScope env("TMPDIR", tmp.path().string());
  log::CaptureSink sink;

  // Only the unlock page is given, so the setup page is the regular one and both must pass.
  ResolverApp good(served_unlock_page());
  EXPECT_NO_THROW(check_pages_at_startup(good.app));
  EXPECT_EQ(sink.find("unlock window integrity OK", "tobrink_lib").size(), 1u);

  // One byte of the inline script changed after the build.
  std::string tampered = served_unlock_page();
  const auto at = tampered.find("db_unlock_quit");
  ASSERT_NE(at, std::string::npos);
  // Offset 3 is the u after "db_", which turns the name into db_Unlock_quit. The length stays the
  // same, so the digest has to catch it.
  tampered[at + 3] = 'U';
  ResolverApp bad(tampered);
  // Stays empty if nothing is thrown, so the comparison with the expected text fails in that case
  // too.
  std::string message;
  try {
    check_pages_at_startup(bad.app);
  } catch (const ProgrammingError& e) {
    message = e.what();
  }
  // One report in total also shows that the passing check above wrote none. The path is taken from
  // the log because the folder's name isn't known beforehand.
  const auto reports = sink.find("wrote integrity diagnostic");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report_path = *reports[0].field("report_path");
  EXPECT_EQ(message, fmt::format(fmt::runtime(kFailedUnlock), report_path));
  EXPECT_EQ(std::filesystem::path(report_path).filename(), "tobrink-unlock-integrity-report.txt");
  const std::string report = read_all(report_path);
  EXPECT_EQ(report.substr(0, report.find('\n')), "Tobrink unlock window integrity mismatch");
  // The saved copy holds the page byte for byte as it was served, not its canonical form.
  EXPECT_EQ(read_all(*reports[0].field("html_path")), tampered);

  ResolverApp missing(std::nullopt);
  try {
    check_pages_at_startup(missing.app);
    // Needed because the only other check is inside the catch; without this line a start that
    // wrongly goes through would pass the test.
    ADD_FAILURE() << "a missing unlock page must stop the start";
  } catch (const ProgrammingError& e) {
    EXPECT_STREQ(e.what(), kMissingUnlock);
  }
}

TEST(StartupCheck, RefusesAnAlteredOrMissingSetupPage) {
  tobrink::testing::TempDir tmp;
  tobrink::testing::EnvScope env("TMPDIR", tmp.path().string());
  log::CaptureSink sink;

  ResolverApp good(served_unlock_page());
  EXPECT_NO_THROW(check_pages_at_startup(good.app));
  EXPECT_EQ(sink.find("setup window integrity OK", "tobrink_lib").size(), 1u);

  const std::string page = served_setup_page();
  const auto in_script = page.find("setup_close_window");
  const auto body = page.find("<body>");
  ASSERT_NE(in_script, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  std::string same_length = page;
  // Offset 6 is the c of close, just after "setup_".
  same_length[in_script + 6] = 'C';                    // one character of the script
  const std::string longer = std::string(page).insert(body + 6, " ");  // one blank in the body
  std::string other_image = page;
  // Both names have eight characters, so the length stays the same and only an attribute value
  // differs.
  other_image.replace(other_image.find("icon.png"), 8, "logo.png");
  for (const std::string& altered : {same_length, longer, other_image}) {
    ResolverApp bad(served_unlock_page(), altered);
    std::string message;
    try {
      check_pages_at_startup(bad.app);
      ADD_FAILURE() << "an altered setup page must stop the start";
    } catch (const ProgrammingError& e) {
      message = e.what();
    }
    // The sink keeps the events of all turns of this loop, so the current page's report is the
    // last one, not the first.
    const auto reports = sink.find("wrote integrity diagnostic");
    ASSERT_FALSE(reports.empty());
    const std::string report_path = *reports.back().field("report_path");
    EXPECT_EQ(message, fmt::format(fmt::runtime(kFailedSetup), report_path));
    EXPECT_EQ(std::filesystem::path(report_path).filename(), "tobrink-setup-integrity-report.txt");
    EXPECT_EQ(read_all(*reports.back().field("html_path")), altered);
  }
  // One report for each altered page; the passing check at the top added none.
  EXPECT_EQ(sink.find("wrote integrity diagnostic").size(), 3u);

  // The unlock page is good here, so the failure can only come from the setup page.
  ResolverApp missing(served_unlock_page(), std::nullopt);
  try {
    check_pages_at_startup(missing.app);
    ADD_FAILURE() << "a missing setup page must stop the start";
  } catch (const ProgrammingError& e) {
    EXPECT_STREQ(e.what(), kMissingSetup);
  }
}

// The build records the checked pages' stored bytes, so a page served as built is
// verified without a parse; a page whose bytes differ still passes when its canonical
// form is the built one, and fails when it is not.
TEST(StartupCheck, APageServedAsBuiltOrCanonicallyEqualPasses) {
  for (const char* name : {"unlock.html", "setup.html"}) {
    const auto* checked = embedded_assets().checked_page("/" + std::string(name));
    ASSERT_NE(checked, nullptr);
    // This digest covers the stored bytes as they are, placeholder included, and is separate from
    // the digest of the canonical form.
    EXPECT_EQ(checked->stored_sha256, sha256_hex(*embedded_assets().read("/" + std::string(name)))) << name;
  }
  std::string upper_body = served_setup_page();
  const auto body = upper_body.find("<body>");
  ASSERT_NE(body, std::string::npos);
  // Changes the bytes but not the parsed tree, so this page can pass only by its canonical form.
  upper_body.replace(body, 6, "<BODY>");
  std::string altered = upper_body;
  // The replacement above kept the length, so body + 6 still points just past the tag.
  altered.insert(body + 6, " ");
  const auto check = [](const std::string& setup) {
    ResolverApp served(served_unlock_page(), setup);
    // Takes the page lookup as a function and returns its findings for both pages, where
    // check_pages_at_startup would throw.
    return verify_startup_pages([&served](std::string_view path) { return served.app.asset(path); });
  };
  const StartupPages same = check(upper_body);
  EXPECT_TRUE(same.setup.verified);
  EXPECT_TRUE(same.unlock.verified);
  EXPECT_FALSE(check(altered).setup.verified);
}

// The pages are verified on a thread of their own before logging is set up: that half
// logs and writes nothing, and the report made later says what the in-line check says.
TEST(StartupCheck, AnEarlyCheckLeavesLoggingAndDiagnosticsToItsReport) {
  tobrink::testing::TempDir tmp;
  tobrink::testing::EnvScope env("TMPDIR", tmp.path().string());
  log::CaptureSink sink;
  std::string tampered = served_setup_page();
  tampered.insert(tampered.find("<body>") + 6, " ");
  ResolverApp bad(served_unlock_page(), tampered);

  // The lookup refers to the app by reference from the other thread, so the app must outlive the
  // check; get() waits for the result before the test goes on.
  const StartupPages found = start_page_check([&bad](std::string_view path) { return bad.app.asset(path); }).get();
  EXPECT_TRUE(found.unlock.verified);
  EXPECT_FALSE(found.setup.verified);
  // The sink and the folder were both ready before the check began, so anything it logged or wrote
  // would show up here.
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  std::string message;
  try {
    // Works from the findings alone, without asking the app for the pages again.
    report_startup_pages(found);
  } catch (const ProgrammingError& e) {
    message = e.what();
  }
  // The good page is still logged as OK although the other one stops the start.
  EXPECT_EQ(sink.find("unlock window integrity OK", "tobrink_lib").size(), 1u);
  const auto reports = sink.find("wrote integrity diagnostic");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(message, fmt::format(fmt::runtime(kFailedSetup), *reports[0].field("report_path")));
  // The findings carry the served bytes with them, since the report can write the altered page out
  // exactly.
  EXPECT_EQ(read_all(*reports[0].field("html_path")), tampered);
}
