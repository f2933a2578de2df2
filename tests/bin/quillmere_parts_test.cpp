// The pipeline tool's pure parts in-process: listing-row extraction, hex keys, the
// command line, and the listing-site address checks.
#include <gtest/gtest.h>

#include "bin/quillmere/cli.hpp"
#include "bin/quillmere/keys.hpp"
#include "bin/quillmere/listing_rows.hpp"
#include "bin/quillmere/web.hpp"
#include "support/temp_dir.hpp"

namespace q = tobrink::quillmere;
using tobrink::core::SecretString;

namespace {

constexpr std::string_view kOrigin = "https://listing.example";

std::string row(std::string_view header, std::string_view cell1, std::string_view cell2, std::string_view anchor) {
  return "<tr>" + std::string(header) + "<td>" + std::string(cell1) + "</td><td>" + std::string(cell2) + "</td><td>" +
         std::string(anchor) + "</td></tr>\n";
}

std::string anchor(std::string_view href) {
  return R"(<a class="brochureDownload" href=")" + std::string(href) + R"(">PDF</a>)";
}

const std::string kHeader = R"(<th scope="row">Plan X</th>)";

}  // namespace

TEST(QuillmereRows, TheWorkedRowYieldsEveryField) {
  const std::string page = "<table>" +
                           row(R"(<th scope="row">  Blue Plan &amp; Co  </th>)", "<b>High</b> Option", "111, 112,113",
                               anchor("/brochures/73-828.pdf")) +
                           "</table>";
  auto rows = q::extract_plan_rows(page, "md", kOrigin);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].brochure_code, "73-828");
  EXPECT_EQ(rows[0].plan_name, "Blue Plan & Co");
  EXPECT_EQ(rows[0].option_name, "High Option");
  EXPECT_EQ(rows[0].enrollment_codes, (std::vector<std::string>{"111", "112", "113"}));
  EXPECT_EQ(rows[0].brochure_url, std::string(kOrigin) + "/brochures/73-828.pdf");
  EXPECT_EQ(rows[0].available_in_states, (std::vector<std::string>{"md"}));
}

TEST(QuillmereRows, FieldRulesOfBothDescriptions) {
  struct Case {
    const char* name;
    std::string header, cell1, cell2, href;
    std::string plan_name, option_name, code, url;
    std::vector<std::string> codes;
  };
  const std::string o(kOrigin);
  const Case cases[] = {
      {"double-decoded &amp;lt;", R"(<th scope="row">Blue Plan &amp;lt;Basic&amp;gt;</th>)", "a", "111",
       "/brochures/A1.pdf", "Blue Plan <Basic>", "a", "A1", o + "/brochures/A1.pdf", {"111"}},
      {"&amp;amp; once", R"(<th scope="row">A &amp;amp; B</th>)", "a", "", "/brochures/A1.pdf", "A &amp; B", "a",
       "A1", o + "/brochures/A1.pdf", {}},
      {"trim before decode", R"(<th scope="row">Plan&nbsp;</th>)", "a", "", "/brochures/A1.pdf", "Plan ", "a", "A1",
       o + "/brochures/A1.pdf", {}},
      {"tags stay in the plan name", R"(<th scope="row"><span>Named</span></th>)", "a", "", "/brochures/A1.pdf",
       "<span>Named</span>", "a", "A1", o + "/brochures/A1.pdf", {}},
      {"cells are not decoded", kHeader, "<b>High Option</b> &amp; more", "", "/brochures/A1.pdf", "Plan X",
       "High Option &amp; more", "A1", o + "/brochures/A1.pdf", {}},
      {"enrollment split at commas and spaces", kHeader, "a", "111, 112 113,abc", "/brochures/A1.pdf", "Plan X", "a",
       "A1", o + "/brochures/A1.pdf", {"111", "112", "113"}},
      {"semicolons do not split", kHeader, "a", "111;112", "/brochures/A1.pdf", "Plan X", "a", "A1",
       o + "/brochures/A1.pdf", {}},
      {"only three-digit tokens", kHeader, "a", "Code: 111; 112 and 9999", "/brochures/A1.pdf", "Plan X", "a", "A1",
       o + "/brochures/A1.pdf", {"112"}},
      {"duplicates stay", kHeader, "a", "111,111", "/brochures/A1.pdf", "Plan X", "a", "A1", o + "/brochures/A1.pdf",
       {"111", "111"}},
      {"nested link target", kHeader, "a", "", "/x/brochures/73-828.pdf", "Plan X", "a", "73-828",
       o + "/x/brochures/73-828.pdf", {}},
      {"code pattern ignores case", kHeader, "a", "", "/Brochures/ABC.PDF?v=2", "Plan X", "a", "ABC",
       o + "/Brochures/ABC.PDF?v=2", {}},
      {"upper-case scheme is relative", kHeader, "a", "", "HTTPS://x/brochures/A1.pdf", "Plan X", "a", "A1",
       o + "HTTPS://x/brochures/A1.pdf", {}},
      {"http link unchanged", kHeader, "a", "", "http://x/brochures/A1.pdf", "Plan X", "a", "A1",
       "http://x/brochures/A1.pdf", {}},
      {"https link unchanged", kHeader, "a", "", "https://x/brochures/A1.pdf", "Plan X", "a", "A1",
       "https://x/brochures/A1.pdf", {}},
      {"Unicode white space trimmed", "<th scope=\"row\">\u3000Wide\u3000</th>", "\u00a0a\u00a0", "", "/brochures/A1.pdf",
       "Wide", "a", "A1", o + "/brochures/A1.pdf", {}},
  };
  for (const Case& c : cases) {
    auto rows = q::extract_plan_rows(row(c.header, c.cell1, c.cell2, anchor(c.href)), "al", kOrigin);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].plan_name, c.plan_name) << c.name;
    EXPECT_EQ(rows[0].option_name, c.option_name) << c.name;
    EXPECT_EQ(rows[0].brochure_code, c.code) << c.name;
    EXPECT_EQ(rows[0].brochure_url, c.url) << c.name;
    EXPECT_EQ(rows[0].enrollment_codes, c.codes) << c.name;
  }
}

// A listing page may link its brochures relative to itself; the address must be the one
// a browser on that page would fetch.
TEST(QuillmereRows, LinksAreReadAgainstThePageTheyStandOn) {
  const std::string o(kOrigin);
  const std::string page_path = "/plans/2026/state/md/";
  const struct {
    const char* href;
    std::string url;
  } cases[] = {
      {"/brochures/A1.pdf", o + "/brochures/A1.pdf"},
      {"files/brochures/A1.pdf", o + "/plans/2026/state/md/files/brochures/A1.pdf"},
      {"./brochures/A1.pdf?v=2", o + "/plans/2026/state/md/brochures/A1.pdf?v=2"},
      {"../../../../brochures/A1.pdf", o + "/brochures/A1.pdf"},
      {"../../../../../../../brochures/A1.pdf", o + "/brochures/A1.pdf"},
      {"../x/../brochures/A1.pdf#p=3", o + "/plans/2026/state/brochures/A1.pdf#p=3"},
      {"//cdn.example/brochures/A1.pdf", "https://cdn.example/brochures/A1.pdf"},
      {"https://x/brochures/A1.pdf", "https://x/brochures/A1.pdf"},
      {"HTTPS://x/brochures/A1.pdf", o + "HTTPS://x/brochures/A1.pdf"},
  };
  for (const auto& c : cases) {
    auto rows = q::extract_plan_rows(row(kHeader, "a", "111", anchor(c.href)), "md", kOrigin, page_path);
    ASSERT_EQ(rows.size(), 1u) << c.href;
    EXPECT_EQ(rows[0].brochure_url, c.url) << c.href;
  }
}

TEST(QuillmereRows, PiecesThatDoNotFitTheRowShapeAreSkipped) {
  const std::string good = anchor("/brochures/A1.pdf");
  const struct {
    const char* name;
    std::string page;
  } cases[] = {
      {"no scope attribute", row("<th>Plan</th>", "a", "111", good)},
      {"another attribute before scope", row(R"(<th class="x" scope="row">Plan</th>)", "a", "111", good)},
      {"a single data cell",
       "<tr>" + kHeader + "<td>" + good + "</td></tr>"},
      {"class with a capital B", row(kHeader, "a", "111", R"(<a class="BrochureDownload" href="/brochures/A1.pdf">)")},
      {"no href in the anchor", row(kHeader, "a", "111", R"(<a class="brochureDownload" data-x="/brochures/A1.pdf">)")},
      {"a dot in the code", row(kHeader, "a", "111", anchor("/brochures/73.828.pdf"))},
      {"no brochure class anywhere", "<table><tr><td>x</td></tr></table>"},
  };
  for (const auto& c : cases) EXPECT_TRUE(q::extract_plan_rows(c.page, "al", kOrigin).empty()) << c.name;
}

TEST(QuillmereRows, RowsSplitOnlyAtLowerCaseTrTags) {
  // Upper-case TR tags leave both rows in one piece: only its first header and first
  // anchor count.
  const std::string two_upper = "<TR>" + kHeader + "<td>a</td><td>111</td><td>" + anchor("/brochures/A1.pdf") +
                                "</td></TR><TR><th scope=\"row\">Other</th><td>b</td><td>222</td><td>" +
                                anchor("/brochures/B2.pdf") + "</td></TR>";
  auto rows = q::extract_plan_rows(two_upper, "al", kOrigin);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].brochure_code, "A1");

  // Without any "<tr" the whole page is one piece; two same-code rows both come out.
  auto no_tr = q::extract_plan_rows(kHeader + "<td>a</td><td>1</td>" + anchor("/brochures/A1.pdf"), "al", kOrigin);
  EXPECT_EQ(no_tr.size(), 1u);
  auto twice = q::extract_plan_rows(row(kHeader, "High", "111", anchor("/brochures/A1.pdf")) +
                                        row(kHeader, "Low", "222", anchor("/brochures/A1.pdf")),
                                    "al", kOrigin);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].option_name, "Low");
  // data-href before href: the first href=" wins, also inside a longer name.
  auto data_href = q::extract_plan_rows(
      row(kHeader, "a", "1", R"(<a class="brochureDownload" data-href="/brochures/D1.pdf" href="/brochures/A1.pdf">)"),
      "al", kOrigin);
  ASSERT_EQ(data_href.size(), 1u);
  EXPECT_EQ(data_href[0].brochure_code, "D1");
}

TEST(QuillmereKeys, HexKeyTexts) {
  const std::string k64(64, 'a');
  struct Case {
    const char* name;
    std::string value;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"64 upper-case digits", std::string(64, 'F'), ""},
      {"62 digits", std::string(62, 'a'), "--sqlcipher-key must be exactly 32 bytes (64 hex chars)"},
      {"66 digits", std::string(66, 'a'), "--sqlcipher-key must be exactly 32 bytes (64 hex chars)"},
      {"empty", "", "--sqlcipher-key must be exactly 32 bytes (64 hex chars)"},
      {"63 characters", std::string(62, 'a') + "z", "--sqlcipher-key not valid hex: Odd number of digits"},
      {"a letter beyond f", "g" + std::string(63, 'a'), "--sqlcipher-key not valid hex: Invalid character 'g' at position 0"},
      {"0x prefix", "0x" + std::string(62, 'a'), "--sqlcipher-key not valid hex: Invalid character 'x' at position 1"},
      {"one trailing space", k64 + " ", "--sqlcipher-key not valid hex: Odd number of digits"},
      {"two trailing spaces", k64 + "  ", "--sqlcipher-key not valid hex: Invalid character ' ' at position 64"},
  };
  for (const Case& c : cases) {
    auto key = q::parse_hex_key32("--sqlcipher-key", SecretString(c.value));
    if (c.error.empty()) {
      ASSERT_TRUE(key && *key) << c.name;
      for (std::uint8_t b : (*key)->view()) EXPECT_EQ(b, 0xFF) << c.name;
    } else {
      ASSERT_FALSE(key) << c.name;
      EXPECT_EQ(key.error(), c.error) << c.name;
    }
  }
  auto absent = q::parse_hex_key32("--master-key", std::nullopt);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  auto mixed = q::parse_hex_key32("--master-key", SecretString("aB" + std::string(62, 'c')));
  auto lower = q::parse_hex_key32("--master-key", SecretString("ab" + std::string(62, 'c')));
  ASSERT_TRUE(mixed && *mixed && lower && *lower);
  EXPECT_TRUE(std::ranges::equal((*mixed)->view(), (*lower)->view()));
}

namespace {

q::ParseOutcome parse(std::vector<std::string> args) { return q::parse_command_line(args); }

}  // namespace

TEST(QuillmereCli, UsageErrorsEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--db", "x.db"},
      {"list-pending", "--year", "twenty"},
      {"list-pending", "--year", "3000000000"},
      {"list-pending", "--year", "2025", "--year", "2025"},
      {"discover-urls", "--request-delay-ms=-1"},
      {"extract-brochures", "--model", "m", "--force-reextract=true"},
      {"list-pending", "-y", "2025"},
      {"dump-text", "--plan-code", "A", "--out="},
      {"dump-text", "--plan-code", "A"},
      {"list-pending", "--version"},
      {"--version"},
      {"frobnicate"},
      {"list-pending", "--json", "--json"},
      {"list-pending", "stray"},
      {"list-pending", "--db"},
      {"--year", "2025", "list-pending"},  // a subcommand's option before it
      {"fetch-brochures", "--user-agent", "a", "--user-agent", "b"},
  };
  for (const auto& args : cases) {
    auto r = parse(args);
    EXPECT_FALSE(r.cli) << args.back();
    EXPECT_EQ(r.exit_status, 2) << args.back();
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  }
  auto none = parse({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_NE(none.err.find("Usage: quillmere"), std::string::npos);
  EXPECT_NE(none.err.find("discover-urls"), std::string::npos);
}

TEST(QuillmereCli, HelpGoesToStandardOutputWithStatusZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"list-pending", "--help"}, {"help", "fetch-brochures"}, {"help"}}) {
    auto r = parse(args);
    EXPECT_FALSE(r.cli);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.err.empty());
    EXPECT_NE(r.out.find("Usage: quillmere"), std::string::npos) << r.out;
  }
  EXPECT_NE(parse({"help", "fetch-brochures"}).out.find("--only <ONLY>"), std::string::npos);
  EXPECT_NE(parse({"list-pending", "--help"}).out.find("[default: 2026]"), std::string::npos);
}

TEST(QuillmereCli, ValuesAndPlacement) {
  auto before = parse({"--db", "x.db", "list-pending"});
  auto after = parse({"list-pending", "--db=x.db"});
  ASSERT_TRUE(before.cli && after.cli);
  EXPECT_EQ(before.cli->db, after.cli->db);
  EXPECT_EQ(before.cli->subcommand, q::Subcommand::ListPending);
  EXPECT_EQ(before.cli->year, 2026);
  EXPECT_FALSE(before.cli->json);

  auto fetch = parse({"fetch-brochures", "--only", "A,B", "--only=C", "--request-delay-ms", "0", "--year=-1"});
  ASSERT_TRUE(fetch.cli);
  EXPECT_EQ(fetch.cli->only, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(fetch.cli->request_delay_ms, 0u);
  EXPECT_EQ(fetch.cli->year, -1);
  EXPECT_EQ(parse({"list-pending", "--year", "+99999"}).cli->year, 99999);
  EXPECT_EQ(parse({"discover-urls", "--request-delay-ms", "18446744073709551615"}).cli->request_delay_ms,
            18446744073709551615u);

  auto flags = parse({"extract-brochures", "--model=", "--force-reextract"});
  ASSERT_TRUE(flags.cli);
  EXPECT_EQ(flags.cli->model, "");
  EXPECT_TRUE(flags.cli->force_reextract);

  const std::string key(64, 'a');
  auto keyed = parse({"--sqlcipher-key", key, "list-pending", "--master-key=" + key});
  ASSERT_TRUE(keyed.cli);
  ASSERT_TRUE(keyed.cli->sqlcipher_key && keyed.cli->master_key);
  EXPECT_EQ(keyed.cli->sqlcipher_key->view(), key);
  EXPECT_EQ(keyed.cli->master_key->view(), key);
}

TEST(QuillmereCli, NoUsageErrorRepeatsAKey) {
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::vector<std::vector<std::string>> cases = {
      {key},
      {"list-pending", key},
      {"--sqlcipher-kee=" + key, "list-pending"},
      {"--sqlcipher-key", key, "--sqlcipher-key", key, "list-pending"},
      {"list-pending", "--json=" + key},
      {"-" + key},
  };
  for (auto args : cases) {
    auto r = q::parse_command_line(args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.find(key), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(key.substr(0, 16)), std::string::npos) << r.err;
  }
  // The caller's copy of a secret value is wiped.
  std::vector<std::string> args{"--master-key", key, "list-pending"};
  auto r = q::parse_command_line(args);
  ASSERT_TRUE(r.cli);
  EXPECT_EQ(args[1], std::string(key.size(), '\0'));
}

TEST(QuillmereWeb, ListingOriginAndAddressChecks) {
  using tobrink::testing::EnvScope;
  EnvScope env(q::kListingOriginEnv, std::nullopt);
  EXPECT_EQ(q::resolve_listing_origin(std::nullopt)->text, q::kDefaultListingOrigin);
  EXPECT_EQ(q::resolve_listing_origin(std::string("http://127.0.0.1:8080/"))->text, "http://127.0.0.1:8080");
  for (const char* refused : {"http://example.org", "ftp://127.0.0.1", "https://a.example/path", "https://u:p@a.example",
                              "https://a.example?q=1", "127.0.0.1:80", ""}) {
    if (*refused == '\0') continue;
    EXPECT_FALSE(q::resolve_listing_origin(std::string(refused))) << refused;
  }
  {
    EnvScope from_env(q::kListingOriginEnv, "https://mirror.example");
    EXPECT_EQ(q::resolve_listing_origin(std::nullopt)->text, "https://mirror.example");
    EXPECT_EQ(q::resolve_listing_origin(std::string("https://other.example"))->text, "https://other.example");
  }

  const auto site = *q::resolve_listing_origin(std::string("https://www.opm.gov"));
  EXPECT_TRUE(q::same_origin("https://www.opm.gov/brochures/A.pdf", site));
  EXPECT_TRUE(q::same_origin("https://WWW.OPM.GOV:443/brochures/A.pdf", site));
  EXPECT_FALSE(q::same_origin("http://www.opm.gov/brochures/A.pdf", site));
  EXPECT_FALSE(q::same_origin("https://www.opm.gov.evil.example/brochures/A.pdf", site));
  EXPECT_FALSE(q::same_origin("https://www.opm.gov:8443/brochures/A.pdf", site));
  EXPECT_FALSE(q::same_origin("https://evil.example/?https://www.opm.gov/", site));
  EXPECT_FALSE(q::same_origin("not a url", site));

  EXPECT_TRUE(q::is_valid_header_value("quillmere/1.0\t(x)"));
  for (std::string bad : {std::string("a\r\nX-Injected: 1"), std::string("a\n"), std::string("a\0b", 3),
                          std::string("a\x7f")})
    EXPECT_FALSE(q::is_valid_header_value(bad));

  EXPECT_EQ(q::status_with_reason(404), "404 Not Found");
  EXPECT_EQ(q::status_with_reason(599), "599 <unknown status code>");
}
