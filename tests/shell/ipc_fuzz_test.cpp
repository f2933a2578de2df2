// Every registered command, called through the real dispatcher of a booted
// application on a real database, with payloads a page should never send: wrong
// types, huge numbers, long strings, deep nesting, foreign and negative ids, long
// and repeated lists. None may answer "internal_error" or stop the process.
//
// For each command the fuzz first learns a payload the command accepts, from the
// dispatcher's own refusals ("missing field `x`", "invalid type: …, expected …"),
// then mutates one node of it at a time. Seeds are fixed, so a run is repeatable.
// TOBRINK_FUZZ_ROUNDS=<n> runs n rounds (the default is 1; a round is a few hundred
// payloads) with larger lists and texts, and TOBRINK_FUZZ_SEED picks another seed.
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "app/windows.hpp"
#include "app/command_table.hpp"
#include "core/json/json.hpp"
#include "db/db_handle.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "services/transactions/ledger_db.hpp"
#include "shell/boot.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::shell::ipc::ParamInfo;

namespace {

// Boots one application on a temporary data folder and keeps it for the whole run while Fuzz walks
// its command table. For each command, learn turns refusals into a seed payload, nodes lists the
// places in it, and hostile or typed_hostile supplies the replacement for one place per call. The
// fuzzed payloads go through call_text, which times them, records findings and reopens the
// database if a command closed it. restore_rows has to run before a command is learned, because
// the seeds refer to rows an earlier command may have deleted. The test at the end prints the
// figures and turns the findings into failures.
int fuzz_env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  // An unset and an empty variable both give the fallback. Text that is not a number gives 0,
  // because that is what atoi returns for it.
  return v && *v ? std::atoi(v) : fallback;
}

// Commands that end the session or the data on purpose run after all others.
const std::set<std::string> kLast = {"db_close",       "wipe_all_data", "password_set", "password_change",
                                     "password_remove", "backup_restore_from", "db_unlock", "db_unlock_quit"};

// The payload is cut to 400 bytes plus an ellipsis, so a megabyte text does not flood the log. The
// answer is the error text, or "(no answer)" when no reply came.
struct Finding {
  std::string command;
  std::string payload;
  std::string answer;
};

class Fuzz {
 public:
  // The order matters: seed_rows writes through the connection that reopen brings up, and reopen
  // needs the application set up by boot_setup.
  Fuzz(uint64_t seed, int rounds) : rng_(seed), rounds_(rounds) {
    platform::assets::install_page_protocol(h_.app, platform::assets::embedded_assets(),
                                            platform::assets::production_policy());
    shell::boot_setup(h_.app);
    reopen();
    seed_rows();
  }

  std::vector<Finding> run() {
    std::vector<const shell::ipc::Command*> first, last;
    // Keeps pointers into the command table, so the table must not change while the run lasts.
    for (const auto& c : h_.table.commands()) (kLast.contains(c.name) ? last : first).push_back(&c);
    for (int round = 0; round < rounds_; ++round) {
      for (const auto* c : first) fuzz(*c);
      reopen();
    }
    // These run once, whatever the number of rounds. Nothing reopens the database between them, so
    // a later one may meet it closed.
    for (const auto* c : last) fuzz(*c);
    return findings_;
  }

  int calls() const { return calls_; }
  const std::pair<double, std::string>& slowest() const { return slowest_; }

 private:
  // ---- the application ----

  tobrink::testing::Reply call(const std::string& name, const json::Value& payload) {
    return call_text(name, json::dump(payload));
  }

  tobrink::testing::Reply call_text(const std::string& name, const std::string& text) {
    ++calls_;
    const auto start = std::chrono::steady_clock::now();
    auto r = h_.call(name, text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the command's own call is timed, not the status check or reopening after it. The text
    // is cut because the payload can be megabytes long.
    if (seconds > slowest_.first) slowest_ = {seconds, name + " " + text.substr(0, 200)};
    const std::string e = r.error();
    if (!r.answered || e.starts_with("internal_error"))
      findings_.push_back({name, text.size() > 400 ? text.substr(0, 400) + "…" : text,
                           r.answered ? e : std::string("(no answer)")});
    // A command that closed the database would leave the following ones testing only the closed
    // state. The commands in kLast are left out because closing is part of their work, and db_open
    // because it is the reopening itself.
    if (!kLast.contains(name) && name != "db_open") reopen_if_closed();
    return r;
  }

  void reopen() { h_.call("db_open", "{}"); }
  // Both helpers use the harness directly instead of call, so they add nothing to the call count,
  // the timing or the findings.
  void reopen_if_closed() {
    if (h_.call("db_status", "{}").text() != R"({"state":"open"})") reopen();
  }

  void seed_rows() {
    auto handle = h_.app.try_state<db::DbHandle>();
    // ASSERT_TRUE returns from this function only; the constructor carries on, and the failure is
    // still reported by the test.
    ASSERT_TRUE(handle);
    {
      // The inner block releases the lock before restore_rows asks for it again.
      auto guard = db::lock_db_handle(*handle);
      ASSERT_TRUE(guard && **guard);
      db::Connection& c = ***guard;
      namespace ledger = tobrink::testing::ledger;
      ledger::add_two_owners(c);
      // A transaction of user 2 under a fixed id. hostile sends the text "foreign" to aim commands
      // at a row that belongs to somebody else.
      ledger::add_txn(c, {.id = "foreign", .account = "acct-2", .user = 2});
    }
    restore_rows();
  }

  // ---- learning a payload the command accepts ----

  static json::Value guess(const std::string& key) {
    // Matching is case-sensitive, hence the pairs of spellings. The first match wins: "startDate"
    // becomes 2015-01-01 through "start" before the general date rule is reached, so a start lies
    // before an end.
    auto has = [&](const char* part) { return key.find(part) != std::string::npos; };
    if (key == "from" || has("start") || has("Start") || has("hire") || has("birth")) return "2015-01-01";
    if (key == "to" || has("end") || has("End") || has("separation") || has("retirement")) return "2025-01-01";
    if (has("Date") || has("date")) return "2025-06-15";
    if (has("Cents") || has("amount") || has("Amount")) return 100000;
    if (has("year") || has("Year")) return 2025;
    // Must come before the general id rule, which would give the text "t1". Tag 1 and transaction
    // "t1" are both rows that restore_rows inserts for user 1.
    if (key == "tagId" || key == "tagIds") return 1;
    if (has("Id") || key == "id") return "t1";
    return "x";
  }

  // Turns the words after "expected " into a value of that type, keeping the guess for the key
  // when its type fits. "i64" for "year" gives 2025, while "i64" for "limit" gives 1, since the
  // guess there is the text "x". Wording that matches no rule gives an empty object, which later
  // "missing field" refusals fill in.
  static json::Value of_expected(const std::string& want, const std::string& key) {
    if (want.starts_with("a string")) return guess(key).is_string() ? guess(key) : json::Value("x");
    if (want.starts_with("a boolean")) return true;
    if (want.starts_with("i") || want.starts_with("u")) return guess(key).is_integer() ? guess(key) : json::Value(1);
    if (want.starts_with("f")) return 1.5;
    if (want.starts_with("a sequence") || want.starts_with("a list") || want.starts_with("an array")) {
      json::Value a = json::Value::array();
      a.push_back(guess(key));
      return a;
    }
    return json::Value::object();
  }

  // The payload's node at path (keys and indexes).
  using Path = std::vector<std::variant<std::string, std::size_t>>;
  // Gives null when a step does not fit: a missing key, an index past the end, or a node of the
  // wrong kind. The pointer is into root and does not survive a change to the containers above it.
  static json::Value* at(json::Value& root, const Path& path) {
    json::Value* v = &root;
    for (const auto& step : path) {
      if (const auto* key = std::get_if<std::string>(&step)) v = v->is_object() ? v->find(*key) : nullptr;
      else v = v->is_array() && std::get<std::size_t>(step) < v->size() ? &v->as_array()[std::get<std::size_t>(step)] : nullptr;
      if (!v) return nullptr;
    }
    return v;
  }
  // List indexes are skipped, so an element is guessed by the name of its list: the path args,
  // tagIds, 0 gives "tagIds".
  static std::string last_key(const Path& path) {
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      if (const auto* key = std::get_if<std::string>(&*it)) return *key;
    return "";
  }

  // Gives the text between the first open and the next close after it. A missing marker gives an
  // empty string, which learn takes as "this refusal has another form".
  static std::string between(const std::string& text, const std::string& open, const std::string& close) {
    auto a = text.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    auto b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
  }

  // Starts from the declared parameters, then repairs the payload one refusal at a time. It
  // returns the last payload it has, even when that is still refused, so the caller gets a seed in
  // any case.
  json::Value learn(const shell::ipc::Command& c) {
    json::Value payload = json::Value::object();
    for (const auto& p : c.params) {
      // Parameters with another source are not read from the payload, so they are not put in it.
      if (p.source != ParamInfo::Source::payload) continue;
      if (p.kind == "text") payload.set(p.key, guess(p.key));
      else if (p.kind == "integer") payload.set(p.key, guess(p.key).is_integer() ? guess(p.key) : json::Value(1));
      else if (p.kind == "boolean") payload.set(p.key, true);
      else if (p.kind == "number") payload.set(p.key, 1.5);
      else if (p.kind.starts_with("list")) payload.set(p.key, of_expected("a sequence", p.key));
      else payload.set(p.key, json::Value::object());
    }
    // The path of the node changed last. Refusals name the argument and perhaps a field, but not
    // the place inside the argument, so the next repair starts from here.
    Path cursor;
    // The limit ends a repair that keeps changing without getting accepted.
    for (int step = 0; step < 80; ++step) {
      auto r = call(c.name, payload);
      const std::string e = r.error();
      last_refusal_ = e;
      const std::string head = "invalid args `";
      // Any other error means the arguments themselves were read, so there is nothing left to
      // learn about their shape.
      if (r.ok || !e.starts_with(head)) return payload;
      const std::string arg = between(e, head, "`");
      json::Value* top = payload.find(arg);
      // The refusal names an argument the payload does not have yet. It goes in as an empty
      // object, and the next refusal tells what it should be.
      if (!top) {
        payload.set(arg, json::Value::object());
        cursor = {arg};
        continue;
      }
      // The complaint has moved to another argument, so the old path no longer applies.
      if (cursor.empty() || std::get_if<std::string>(&cursor.front()) == nullptr ||
          std::get<std::string>(cursor.front()) != arg)
        cursor = {arg};
      if (auto field = between(e, "missing field `", "`"); !field.empty()) {
        // The deepest object on the way to the node we changed last that lacks the
        // field: inside a node just made an object (or list of objects), else
        // beside it, else further up.
        json::Value* node = nullptr;
        Path into;
        // Counts prefix lengths down to 1, the argument itself. With the cursor at args, filter
        // and a missing field `from`, it tries args.filter first and then args.
        for (std::size_t n = cursor.size(); n >= 1 && !node; --n) {
          Path prefix(cursor.begin(), cursor.begin() + static_cast<std::ptrdiff_t>(n));
          json::Value* v = at(payload, prefix);
          // An object inside a list is reached through the first element. An empty list stops the
          // descent.
          while (v && v->is_array() && v->size() > 0) {
            prefix.push_back(std::size_t{0});
            v = at(payload, prefix);
          }
          if (v && v->is_object() && !v->find(field)) {
            node = v;
            into = prefix;
          }
        }
        // No object on the path can take the field, so another call would bring the same refusal.
        if (!node) return payload;
        node->set(field, guess(field));
        into.push_back(field);
        cursor = into;
      } else if (auto want = e.substr(e.rfind("expected ") == std::string::npos ? e.size() : e.rfind("expected ") + 9);
                 e.find("invalid type") != std::string::npos || e.find("invalid value") != std::string::npos) {
        // For a wrong type or value, the cursor marks the node to replace. The wanted type is read
        // after the last "expected " of the refusal, because the offending value is quoted before
        // it.
        json::Value* node = at(payload, cursor);
        // A list where a list is wanted: its element is what is wrong.
        const bool wants_list = want.starts_with("a sequence") || want.starts_with("a list");
        while (node && node->is_array() && node->size() > 0 && !wants_list) {
          cursor.push_back(std::size_t{0});
          node = at(payload, cursor);
        }
        if (!node) return payload;
        json::Value next = of_expected(want, last_key(cursor));
        // The replacement is what is already there, so the refusal cannot be cured this way and
        // repeating it would use up the remaining steps.
        if (next == *node) return payload;
        *node = std::move(next);
      } else if (auto variant = between(e, "expected `", "`"); !variant.empty()) {
        // The refusal lists the accepted names of a choice; the first one quoted is taken. If it
        // is in place already, learning stops.
        json::Value* node = at(payload, cursor);
        if (!node || *node == json::Value(variant)) return payload;
        *node = json::Value(variant);
      } else if (auto first = between(e, "expected one of `", "`"); !first.empty()) {
        // The same for the wording used with longer lists of names.
        json::Value* node = at(payload, cursor);
        if (!node || *node == json::Value(first)) return payload;
        *node = json::Value(first);
      } else {
        return payload;
      }
    }
    return payload;
  }

  // ---- mutations ----

  static void nodes(json::Value& v, std::vector<json::Value*>& out, int depth = 0) {
    // A node comes before its children, so the root is at index 0. Two copies of one payload give
    // the same order, which lets fuzz use an index found in one copy on another.
    out.push_back(&v);
    if (depth > 6) return;
    if (v.is_array())
      for (auto& e : v.as_array()) nodes(e, out, depth + 1);
    if (v.is_object())
      for (auto& [k, e] : v.as_object()) nodes(e, out, depth + 1);
  }

  json::Value nested(int depth) {
    json::Value v = "bottom";
    for (int i = 0; i < depth; ++i) {
      json::Value a = json::Value::array();
      // Each level is moved into the next, not copied. A depth of 2 gives [["bottom"]].
      a.push_back(std::move(v));
      v = std::move(a);
    }
    return v;
  }

  json::Value hostile(const json::Value& old) {
    // More than one round also switches to the larger lists and texts, so the time per round grows
    // as well.
    const std::size_t big = rounds_ > 1 ? 100'000 : 5'000;
    const std::size_t long_text = rounds_ > 1 ? 10'000'000 : 1'000'000;
    // Draws from 0 to 19; 19 has no case of its own and falls to the default, an empty list.
    switch (std::uniform_int_distribution<int>(0, 19)(rng_)) {
      case 0: return nullptr;
      case 1: return json::Value(std::numeric_limits<int64_t>::max());
      case 2: return json::Value(std::numeric_limits<int64_t>::min());
      // About 1.8e22, an integer beyond both 64-bit ranges.
      case 3: return json::Value(static_cast<__int128>(std::numeric_limits<uint64_t>::max()) * 1000);
      case 4: return -1;
      case 5: return 0;
      case 6: return 1e308;
      case 7: return std::string(long_text, 'a');
      case 8: return "9999-01-01";
      case 9: return "-0001-12-31";
      case 10: return "2025-02-30";
      case 11: return "foreign";
      case 12: return nested(100);
      case 13: return json::Value::object();
      case 14: return true;
      // The length is given because the text ends in a zero byte, which the constructor without a
      // length would drop: 4 bytes, a space, 2 bytes and the zero make 8.
      case 15: return std::string("\xF0\x9F\x98\x80 \xC3\xA9\0", 8);
      case 16: {  // the element repeated: [x, x]
        json::Value a = json::Value::array();
        // A list gives its first element; any other value is used as the element itself. So [7, 9]
        // becomes [7, 7], and "t1" becomes ["t1", "t1"].
        json::Value e = old.is_array() && old.size() > 0 ? old.as_array()[0] : old;
        a.push_back(e);
        a.push_back(e);
        return a;
      }
      case 17: {  // a long list of the element
        json::Value a = json::Value::array();
        json::Value e = old.is_array() && old.size() > 0 ? old.as_array()[0] : old;
        for (std::size_t i = 0; i < big; ++i) a.push_back(e);
        return a;
      }
      case 18: {  // a long list of distinct ids
        json::Value a = json::Value::array();
        // The ids follow the type of the old list's first element. As texts, t0 to t19 exist and
        // the rest do not, so known and unknown ids are mixed.
        const bool numbers = old.is_array() && old.size() > 0 && old.as_array()[0].is_integer();
        for (std::size_t i = 0; i < big; ++i)
          a.push_back(numbers ? json::Value(static_cast<int64_t>(i)) : json::Value("t" + std::to_string(i)));
        return a;
      }
      default: return json::Value::array();
    }
  }

  static void keys_of(const json::Value& v, std::set<std::string>& out) {
    if (v.is_array())
      for (const auto& e : v.as_array()) keys_of(e, out);
    if (v.is_object())
      for (const auto& [k, e] : v.as_object()) {
        out.insert(k);
        keys_of(e, out);
      }
  }

  // k is the node's index and picks the variant, so no random number is drawn and the same seed
  // payload always gives the same values.
  json::Value typed_hostile(const json::Value& old, std::size_t k) {
    const std::size_t big = rounds_ > 1 ? 100'000 : 5'000;
    if (old.is_array()) {
      json::Value a = json::Value::array();
      // An empty list has no element to repeat, so the number 1 stands in.
      const json::Value e = old.size() > 0 ? old.as_array()[0] : json::Value(1);
      for (std::size_t i = 0; i < (k % 2 == 0 ? 2 : big); ++i) a.push_back(e);
      return a;
    }
    if (old.is_string()) {
      const char* texts[] = {"9999-12-31", "9999-01-01", "-0001-12-31"};
      // k = 3, 7, 11 and so on give the long text; the others rotate through the dates, so k = 1
      // gives "9999-01-01" and k = 2 gives "-0001-12-31".
      return k % 4 == 3 ? json::Value(std::string(rounds_ > 1 ? 10'000'000 : 1'000'000, 'z')) : json::Value(texts[k % 3]);
    }
    if (old.is_integer()) {
      const int64_t ends[] = {std::numeric_limits<int64_t>::max(), -1, std::numeric_limits<int64_t>::min()};
      return ends[k % 3];
    }
    if (old.is_object()) {
      json::Value o = old;
      o.set("asOfDate", "9999-01-01");
      if (k % 2 == 1) o.set("userNote", std::string(1'000'000, 'n'));
      return o;
    }
    // Booleans, fractions and null have no special treatment and become null.
    return nullptr;
  }

  // Puts back the tags and transactions an earlier command deleted, so each command
  // meets the same rows.
  void restore_rows() {
    auto handle = h_.app.try_state<db::DbHandle>();
    if (!handle) return;
    auto guard = db::lock_db_handle(*handle);
    // Without an open database there is nothing to restore. This happens among the commands of
    // kLast, and the fuzz then goes on without the rows.
    if (!guard || !**guard) return;
    db::Connection& c = ***guard;
    (void)c.execute(
        "INSERT OR IGNORE INTO transaction_tags (id, user_id, label) VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'theirs')");
    // OR IGNORE adds only rows whose id is gone; one that still exists stays as it is. The 20
    // transactions share four merchant names, five each.
    for (int i = 0; i < 20; ++i)
      (void)c.execute(
          "INSERT OR IGNORE INTO transactions_raw (id, user_id, account_id, amount_cents, date, merchant_name, removed, "
          "first_seen_at, last_synced_at) VALUES (?1, 1, 'acct-1', ?2, '2026-01-15', ?3, 0, "
          "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
          {"t" + std::to_string(i), 1000 + i, "Shop " + std::to_string(i % 4)});
  }

  void fuzz(const shell::ipc::Command& c) {
    restore_rows();
    const json::Value seed = learn(c);
    // The set grows from command to command, so a key learned from one is later tried on others.
    keys_of(seed, known_keys_);
    if (fuzz_env_int("TOBRINK_FUZZ_VERBOSE", 0)) std::cout << "seed " << c.name << " " << json::dump(seed) << " -- " << last_refusal_ << "\n";
    const int mutants = 4;
    for (int i = 0; i < mutants; ++i) {
      json::Value payload = seed;
      std::vector<json::Value*> all;
      nodes(payload, all);
      // Not the whole payload: that only tests the dispatcher's refusal, once below.
      if (all.size() > 1) {
        // Starts at 1 to leave out the root. The size check above is needed because an empty
        // payload would make the range 1 to 0.
        json::Value* target = all[std::uniform_int_distribution<std::size_t>(1, all.size() - 1)(rng_)];
        // Only every second mutant adds a member; in the others an object is replaced as a whole.
        if (target->is_object() && !known_keys_.empty() && i % 2 == 1) {
          // An optional member the learned payload left out, given a hostile value.
          auto key = known_keys_.begin();
          std::advance(key, std::uniform_int_distribution<std::size_t>(0, known_keys_.size() - 1)(rng_));
          target->set(*key, hostile(guess(*key)));
        } else {
          *target = hostile(*target);
        }
      }
      call(c.name, payload);
    }
    // Then every node once, with what hurts its kind most: a repeated or long list,
    // a far date or a long text, the ends of the integer range, an optional member
    // with a far date or a long note.
    json::Value shape = seed;
    std::vector<json::Value*> shape_nodes;
    nodes(shape, shape_nodes);
    // shape serves only to count the nodes. Each pass changes a fresh copy of the seed, so exactly
    // one node differs, and at most 23 nodes are tried.
    for (std::size_t k = 1; k < shape_nodes.size() && k < 24; ++k) {
      json::Value payload = seed;
      std::vector<json::Value*> all;
      nodes(payload, all);
      *all[k] = typed_hostile(*all[k], k);
      call(c.name, payload);
    }
    // Texts that are not a payload, or nested past what the reader takes.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // Goes out as raw text, since neither is built from a json::Value: one is 5,000 lists deep,
    // the other breaks off in the middle of a list.
    call_text(c.name, std::uniform_int_distribution<int>(0, 1)(rng_) ? deep : "[1,2");
  }

  // The order of these members matters. The folders and environment variables must be in place
  // before h_ is built, and since members are destroyed in reverse, they also outlast it.
  tobrink::testing::DataDirScope data_;
  tobrink::testing::TempDir config_;
  tobrink::testing::EnvScope xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  tobrink::testing::EnvScope home_{"HOME", config_.path().string()};
  tobrink::testing::IpcHarness h_{app::declared_windows()};
  std::mt19937_64 rng_;
  int rounds_;
  int calls_ = 0;
  std::pair<double, std::string> slowest_{0.0, ""};
  std::vector<Finding> findings_;
  std::string last_refusal_;
  // Optional members never appear in a "missing field" refusal, so learn cannot discover them;
  // these names give the fuzz a start.
  std::set<std::string> known_keys_{"asOfDate", "limit", "offset", "userNote", "userCategory", "taxCategory",
                                    "createRules", "category", "note", "color", "excluded", "priority", "enabled"};
};

}  // namespace

TEST(IpcFuzz, NoCommandAnswersInternalErrorOrStops) {
  // At least one round, so 0, a negative number or unreadable text cannot make the first group of
  // commands be skipped.
  const int rounds = std::max(1, fuzz_env_int("TOBRINK_FUZZ_ROUNDS", 1));
  const uint64_t seed = static_cast<uint64_t>(fuzz_env_int("TOBRINK_FUZZ_SEED", 20260401));
  Fuzz fuzz(seed, rounds);
  const auto findings = fuzz.run();
  std::cout << fuzz.calls() << " calls, seed " << seed << ", " << rounds << " round(s); slowest "
            << fuzz.slowest().first << " s: " << fuzz.slowest().second << "\n";
  // ADD_FAILURE does not stop the test, so one run lists all findings.
  for (const auto& f : findings) ADD_FAILURE() << f.command << " " << f.payload << " -> " << f.answer;
}
