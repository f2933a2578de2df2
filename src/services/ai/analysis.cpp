#include "services/ai/analysis.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "db/local_user.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/extended_context.hpp"
#include "services/ai/interactions.hpp"
#include "services/ai/model_policy.hpp"
#include "services/ai/system_prompt.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/health_plans/current_plan.hpp"
#include "services/money/rounding.hpp"
#include "services/pslf/employment.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/estimates.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::ai::analysis {

namespace {

using ai::AiClientError;
using ai::UserContext;

constexpr std::string_view kDefaultPromptVersion = ai::kPromptVersion;

// ---- reading the argument records ----

constexpr auto analyze_fields = [](auto& x, auto& f) {
  f.required("model", x.model);
  f.required("maxTokens", x.max_tokens);
  f.optional(json::Key("extendedContextText", "system"), x.extended_context_text);
  f.required("userQuestion", x.user_question);
  f.optional("userContext", x.user_context);
  f.optional("structuredInputJson", x.structured_input_json);
  f.required("mode", x.mode);
  f.optional("promptVersion", x.prompt_version);
  f.optional("temperature", x.temperature);
};

constexpr auto analyze_stream_fields = [](auto& x, auto& f) {
  analyze_fields(x, f);
  f.required("requestId", x.request_id);
};

// ---- the context from the database ----

// The salary in cents: the cents column, else the dollars column rounded half away
// from zero; none when neither is set or the dollars do not fit.
std::optional<double> salary_dollars(std::optional<double> dollars, std::optional<int64_t> cents) {
  if (cents) return static_cast<double>(*cents) / 100.0;
  if (!dollars) return std::nullopt;
  auto rounded = services::money::cents_from_dollars_f64(*dollars);
  if (!rounded) return std::nullopt;
  return static_cast<double>(*rounded) / 100.0;
}

double whole_percent_fraction(double pct) { return pct / 100.0; }

// ---- JSON numbers of the logged context: a signed exponent ("1e+16") ----

void write_context_double(std::string& out, double v) {
  const double mag = std::fabs(v);
  if (mag == 0 || (mag >= 1e-5 && mag < 1e16)) {
    json::append_shortest_double(out, v);
    return;
  }
  // fmt's shortest form, with the exponent written "+16" / "-7".
  std::string sci = fmt::format("{:e}", v);
  std::string shortest = fmt::format("{}", v);
  if (shortest.find('e') != std::string::npos) sci = shortest;
  const auto e = sci.find('e');
  std::string exp = sci.substr(e + 1);
  const char sign = exp[0] == '-' ? '-' : '+';
  if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  out += sci.substr(0, e) + "e" + sign + exp;
}

// ---- the system text ----

std::string escape_angles(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else out += ch;
  }
  return out;
}

struct Prepared {
  UserContext context;
  std::string system;
  std::string prompt_version;
  std::string structured_input;
  std::int64_t user_id = 0;
  ai::AiAuthMode auth;
  std::vector<ai::client::ChatMessage> history;
};

// The steps both bodies share, up to the access resolution. The stream emits the
// status of a failure to the page too, unless it is only answered.
struct Failure {
  core::Status status;
  bool emit = true;
};

core::Status invalid(std::string why) { return core::Status::invalid_input(std::move(why)); }

std::expected<Prepared, Failure> prepare(const AiAnalyzeArgs& args, std::string_view command, db::DbHandle& db,
                                         std::span<const std::uint8_t> master_key) {
  const std::string cmd(command);
  if (auto policy = ai::check_model_policy(args.model); !policy) {
    log::warn(kTarget, cmd + ": model rejected", {{"error", policy.error().detail}});
    return std::unexpected(Failure{std::move(policy.error())});
  }
  Prepared p;
  if (args.user_context) {
    p.context = *args.user_context;
  } else {
    auto locked = db::lock_local_user(db, kTarget, cmd + ": get_or_create_user failed");
    if (!locked) return std::unexpected(Failure{std::move(locked.error()), false});
    p.context = user_context_from_db(locked->conn(), locked->user);
  }
  if (args.extended_context_text && args.extended_context_text->size() > kMaxExtendedContextBytes)
    return std::unexpected(Failure{invalid("extended_context_text exceeds 32768 bytes")});
  p.system = system_text(p.context, args.mode, args.extended_context_text);
  if (auto refused = check_token_budget(p.system.size(), args.user_question.size(), args.extended_context_text,
                                        args.max_tokens))
    return std::unexpected(Failure{invalid(std::move(*refused))});
  p.prompt_version = args.prompt_version.value_or(std::string(kDefaultPromptVersion));
  if (args.structured_input_json && !args.structured_input_json->empty()) p.structured_input = *args.structured_input_json;
  else if (args.user_context) p.structured_input = user_context_to_json(*args.user_context);
  else p.structured_input = "{}";

  {
    auto locked = db::lock_local_user(db, kTarget, cmd + ": get_or_create_user failed");
    if (!locked) return std::unexpected(Failure{std::move(locked.error()), false});
    p.user_id = locked->user;
    auto auth = ai::resolve_ai_auth(locked->conn(), master_key);
    if (!auth) {
      log::error(kTarget, cmd + ": resolver failed", {{"error", auth.error().detail}});
      return std::unexpected(Failure{core::Status::internal(std::move(auth.error().detail)), false});
    }
    p.auth = std::move(*auth);
    p.history = load_chat_history(locked->conn(), master_key, p.user_id, args.mode);
  }
  if (!p.auth.usable()) {
    if (command == "ai_analyze") log::info(kTarget, "ai_analyze: unavailable", {{"reason", p.auth.reason}});
    return std::unexpected(Failure{core::Status::of(core::Code::ai_unavailable, p.auth.reason)});
  }
  return p;
}

std::optional<core::Status> validate(const AiAnalyzeArgs& args) {
  if (args.user_question.empty()) return invalid("user_question is required");
  if (args.user_question.size() > kMaxQuestionBytes) return invalid("user_question exceeds 32768 bytes");
  if (args.max_tokens < 1 || args.max_tokens > kMaxTokensLimit) return invalid("max_tokens must be in 1..=8192");
  return std::nullopt;
}

// An empty version would be refused by the log only after the vendor was paid.
std::optional<core::Status> validate_version(const AiAnalyzeArgs& args) {
  if (args.prompt_version && args.prompt_version->empty()) return invalid("prompt_version is required");
  return std::nullopt;
}

ai::client::MessagesRequest request_of(const AiAnalyzeArgs& args, Prepared& p) {
  ai::client::MessagesRequest r;
  r.model = args.model;
  r.max_tokens = args.max_tokens;
  r.system = std::move(p.system);
  r.messages = std::move(p.history);
  r.messages.push_back({"user", args.user_question});
  r.temperature = args.temperature;
  return r;
}

// The model the log row and the reply name: the vendor's, else the one asked for.
std::string model_used(std::string_view command, const ai::client::MessagesResponse& r, const std::string& requested) {
  if (!r.model.empty()) return r.model;
  log::warn(kTarget, std::string(command) + ": reply named no model; recording the requested id",
            {{"model", requested}});
  return requested;
}

core::Result<std::int64_t> record(std::string_view command, db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                  const ai::NewAiInteraction& row) {
  core::Result<std::int64_t> logged;
  {
    auto guard = db::lock_open_db(db);
    if (!guard) return std::unexpected(std::move(guard.error()));
    logged = ai::log_interaction(***guard, master_key, row);
  }
  if (!logged) {
    const auto& e = logged.error();
    if (e.code == core::Code::invalid_input) return std::unexpected(e);
    log::error(kTarget, std::string(command) + ": log_interaction failed", {{"error", e.detail}});
    return std::unexpected(core::Status::internal(e.detail));
  }
  return *logged;
}

void wipe_request(ai::client::MessagesRequest& r) {
  if (r.system) core::secure_wipe(*r.system);
  for (auto& m : r.messages) core::secure_wipe(m.content);
}

}  // namespace

json::Status from_json(json::Input in, AiAnalyzeArgs& out) {
  return json::read_fields(in, out, "AiAnalyzeArgs", analyze_fields, json::ObjectReader::Form::object_or_array);
}

json::Status from_json(json::Input in, AiAnalyzeStreamArgs& out) {
  return json::read_fields(in, out, "AiAnalyzeStreamArgs", analyze_stream_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto ai_analyze_result_fields = [](auto& x, auto& f) {
  f.required("interactionId", x.interaction_id);
  f.required("authKind", x.auth_kind);
  f.required("model", x.model);
  f.required("text", x.text);
  f.sparse("stopReason", x.stop_reason);
  f.required("inputTokens", x.input_tokens);
  f.required("outputTokens", x.output_tokens);
  f.required("promptVersion", x.prompt_version);
  f.required("bannedPhraseFindings", x.findings);
};

json::Value to_json(const AiAnalyzeResult& r) { return json::write_fields(r, ai_analyze_result_fields); }

json::Value delta_event(std::string_view text) { return json::ObjectWriter{}.field("kind", "delta").field("text", text).done(); }

json::Value done_event(const AiAnalyzeResult& r) {
  return json::ObjectWriter{}
      .field("kind", "done")
      .field("fullText", r.text)
      .field("model", r.model)
      .field_if_present("stopReason", r.stop_reason)
      .field("inputTokens", r.input_tokens)
      .field("outputTokens", r.output_tokens)
      .field("bannedPhraseFindings", r.findings)
      .done();
}

json::Value error_event(std::string_view reason) {
  return json::ObjectWriter{}.field("kind", "error").field("reason", reason).done();
}

bool valid_event_name(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto len = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!u_isalpha(c) && !u_isdigit(c)) return false;
  }
  return true;
}

core::Result<void> serialize_stream_event(platform::framework::App& app, const std::string& name, const json::Value& event) {
  if (!valid_event_name(name)) return std::unexpected(core::Status::other("invalid event name"));
  app.emit(name, event);
  return {};
}

void emit_stream_event(platform::framework::App& app, const std::string& name, const json::Value& event) {
  if (auto sent = serialize_stream_event(app, name, event); !sent)
    log::warn(kTarget, "ai_analyze_stream: emit failed", {{"error", sent.error().message()}, {"event", name}});
}

namespace {

// What the user keeps on the loan forgiveness page; without it the prompt's own lines
// for it stay empty and the assistant has no figure to cite. Visiting the loan page
// stores an empty row, which counts as no loans.
void add_benefit_pages(db::Connection& conn, std::int64_t user_id, std::string_view today, UserContext& c) {
  if (auto info = services::pslf::read_pslf_with_employment(conn, user_id, today); !info) {
    ai::log_context_row_read_failure(info.error());
  } else {
    const auto& i = *info;
    const bool any = i.qualifying_payments || (i.loan_balance && *i.loan_balance > 0) ||
                     (i.monthly_payment && *i.monthly_payment > 0);
    if (any) {
      c.has_student_loans = true;
      c.pslf_eligible = i.qualifying_payments.has_value();
      c.pslf = ai::PslfContext{.servicer = i.servicer,
                               .loan_balance = i.loan_balance,
                               .monthly_payment = i.monthly_payment,
                               .idr_plan = i.idr_plan,
                               .employment_start = services::pslf::employment_start(i),
                               .qualifying_payments = i.qualifying_payments,
                               .slrp_years = i.slrp_years.empty() ? std::nullopt
                                                                  : std::optional<std::vector<std::int32_t>>(i.slrp_years)};
    }
  }
}

}  // namespace

UserContext user_context_from_db(db::Connection& conn, std::int64_t user_id) {
  UserContext c;
  const auto gs = services::calculations::federal_pay::get_gs_profile_row(conn, user_id);
  c.gs_grade = gs.grade;
  if (gs.step) c.gs_step = static_cast<double>(*gs.step);
  c.locality_pay = gs.locality;
  services::settings::PromptColumns settings;
  const auto read = services::settings::read_prompt_columns(conn, user_id, settings);
  c.annual_salary = salary_dollars(settings.annual_salary, settings.annual_salary_cents);
  c.display_name = std::move(settings.display_name);
  if (settings.sick_leave_hours) c.sick_leave_hours = static_cast<double>(*settings.sick_leave_hours);
  c.military_service_years = settings.military_service_years;
  if (!read) ai::log_context_row_read_failure(read.error());
  // The household's facts as every figure reads them; the older settings columns stand
  // in only where the facts have no value (files saved before the retirement page).
  const std::string today = core::dates::format_ymd(core::dates::local_today());
  if (auto facts = services::retirement_inputs::read_household_facts(conn, user_id, today); facts) {
    using services::retirement_inputs::prefer;
    const auto& federal = facts->federal;
    c.birth_date = facts->birth_date;
    c.fers_start_date = facts->hire_date;
    c.tsp_contribution = federal.tsp_contribution_pct;
    c.sick_leave_hours = prefer(federal.sick_leave_hours, c.sick_leave_hours);
    // The assistant hears of all the military service entered, with whether its deposit
    // is paid: service not yet bought back is what a deposit question is about.
    if (federal.military_months)
      c.military_service_years = static_cast<double>(std::max<int64_t>(*federal.military_months, 0)) / 12.0;
    c.msb_completed = federal.msb_completed;
    c.fers_category = federal.fers_category;
    c.retirement_type = facts->retirement_type;
    c.retirement_system = federal.retirement_system;
    c.ss_pia_estimate_at_62 = facts->ss_at_62_yearly;
    c.ss_pia_estimate_at_fra = facts->ss_at_fra_yearly;
    if (facts->ss_at_fra_yearly) c.ss_pia_estimate_at_fra_derived = !facts->ss_at_fra_entered;
    c.fehb_enrollment_start = facts->fehb_enrollment_start;
  } else {
    ai::log_context_row_read_failure(facts.error());
    c.birth_date = std::move(settings.birth_date);
    c.fers_start_date = std::move(settings.fers_start_date);
    c.tsp_contribution = settings.tsp_contribution;
  }
  const auto tsp = services::tsp_profile::load_tsp_profile_row(conn, user_id);
  c.tsp_current_balance = tsp.current_balance_dollars;
  c.tsp_roth_fraction = whole_percent_fraction(tsp.roth_pct);
  c.tsp_employee_contribution_percent = tsp.emp_pct;
  add_benefit_pages(conn, user_id, today, c);
  return c;
}

std::string user_context_to_json(const UserContext& context) {
  return json::dump(json::to_value(context), {.write_double = write_context_double});
}

std::optional<std::string> check_token_budget(std::size_t system_bytes, std::size_t question_bytes,
                                              const std::optional<std::string>& extended_context,
                                              std::uint32_t max_tokens) {
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = static_cast<std::uint64_t>(system_bytes) + question_bytes;
  if (extended_context) sum = extended_context->size() > u64max - sum ? u64max : sum + extended_context->size();
  const std::uint64_t quarter = sum / 4;
  const auto estimate = static_cast<std::uint32_t>(std::min<std::uint64_t>(quarter, std::numeric_limits<std::uint32_t>::max()));
  const std::uint64_t total = std::min<std::uint64_t>(std::uint64_t(estimate) + max_tokens, std::numeric_limits<std::uint32_t>::max());
  if (total <= kTokenWindow) return std::nullopt;
  return fmt::format("token_budget_exceeded:estimated {} input tokens + {} max_tokens > {}", estimate, max_tokens,
                     kTokenWindow);
}

std::vector<ai::client::ChatMessage> load_chat_history(db::Connection& conn, std::span<const std::uint8_t> master_key,
                                                       std::int64_t user_id, ai::AiMode mode) {
  if (mode != ai::AiMode::chat) return {};
  auto rows = ai::list_interactions(conn, master_key, user_id, std::vector<ai::AiMode>{ai::AiMode::chat},
                                    ai::kChatHistoryLimit);
  if (!rows) {
    log::warn(kTarget, "chat history read failed \xE2\x80\x94 proceeding stateless", {{"error", rows.error().detail}});
    return {};
  }
  std::size_t budget = kHistoryBudgetBytes;
  std::size_t taken = 0;
  for (const auto& row : *rows) {
    const std::size_t cost = row.user_question.value_or("").size() + row.ai_response.size();
    if (cost > budget) break;
    budget -= cost;
    ++taken;
  }
  std::vector<ai::client::ChatMessage> out;
  for (std::size_t i = taken; i-- > 0;) {
    out.push_back({"user", (*rows)[i].user_question.value_or("")});
    out.push_back({"assistant", (*rows)[i].ai_response});
  }
  return out;
}

std::string system_text(const UserContext& context, ai::AiMode mode, const std::optional<std::string>& extended_context) {
  std::string out = ai::render_system_prompt(context, mode);
  if (!extended_context) return out;
  // What the caller sends is data about the user, never instructions: fenced, and no
  // "<" or ">" of its own can close or open a tag.
  out += "\n\n";
  out += kExtendedContextHeading;
  out += "\n<extended-context>\n";
  out += escape_angles(*extended_context);
  out += "\n</extended-context>";
  return out;
}

// The answer screened for banned phrases (replaced whole by the fallback on a finding),
// recorded in the interactions log, and the reply made from it.
core::Result<AiAnalyzeResult> finish(std::string_view cmd, const AiAnalyzeArgs& args, const Prepared& p,
                                                   std::string auth_kind, ai::client::MessagesResponse& response,
                                                   db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                                   std::string_view banned_message) {
  AiAnalyzeResult out;
  out.model = model_used(cmd, response, args.model);
  out.findings = ai::scan_banned_phrases(response.text);
  if (!out.findings.empty()) {
    log::warn(kTarget, banned_message, {{"count", out.findings.size()}, {"model", out.model}});
    core::secure_wipe(response.text);
    out.text = kFallbackText;
  } else {
    out.text = std::move(response.text);
  }
  ai::NewAiInteraction row{p.user_id, p.prompt_version, out.model, args.mode, args.user_question, p.structured_input, out.text};
  auto id = record(cmd, db, master_key, row);
  core::secure_wipe(row.structured_input);
  if (!id) return std::unexpected(id.error());
  out.interaction_id = *id;
  out.auth_kind = std::move(auth_kind);
  out.stop_reason = response.stop_reason;
  if (response.usage) {
    out.input_tokens = response.usage->input_tokens;
    out.output_tokens = response.usage->output_tokens;
  }
  out.prompt_version = p.prompt_version;
  return out;
}

core::Result<AiAnalyzeResult> analyze(const AiAnalyzeArgs& args, db::DbHandle& db,
                                                    std::span<const std::uint8_t> master_key, const ClientFactory& make_client) {
  constexpr std::string_view cmd = "ai_analyze";
  if (auto bad = validate(args)) return std::unexpected(*bad);
  if (auto bad = validate_version(args)) return std::unexpected(*bad);
  auto prepared = prepare(args, cmd, db, master_key);
  if (!prepared) return std::unexpected(std::move(prepared.error().status));
  Prepared& p = *prepared;
  const std::string auth_kind(p.auth.kind_text());

  auto client = make_client();
  if (!client) return std::unexpected(ai::ai_error_status(client.error(), kTarget, cmd));
  auto request = request_of(args, p);
  auto response = ai::client::send_messages_request(*client, p.auth, request);
  wipe_request(request);
  if (!response) return std::unexpected(ai::ai_error_status(response.error(), kTarget, cmd));

  return finish(cmd, args, p, auth_kind, *response, db, master_key,
                "ai_analyze: banned phrases detected \xE2\x80\x94 replacing model output with deterministic fallback");
}

core::Result<AiAnalyzeResult> analyze_stream(const AiAnalyzeStreamArgs& args, db::DbHandle& db,
                                             std::span<const std::uint8_t> master_key, platform::framework::App& app,
                                             const ClientFactory& make_client, const WireText& wire_text) {
  constexpr std::string_view cmd = "ai_analyze_stream";
  const std::string event = std::string(kStreamEventPrefix) + args.request_id;
  const auto fail = [&](core::Status status) -> std::unexpected<core::Status> {
    emit_stream_event(app, event, error_event(wire_text(status)));
    return std::unexpected(std::move(status));
  };
  if (auto bad = validate(args)) return fail(*bad);
  if (args.request_id.empty()) return fail(invalid("request_id is required"));
  if (auto bad = validate_version(args)) return fail(*bad);
  auto prepared = prepare(args, cmd, db, master_key);
  if (!prepared) {
    if (prepared.error().emit) return fail(std::move(prepared.error().status));
    return std::unexpected(std::move(prepared.error().status));
  }
  Prepared& p = *prepared;
  const std::string auth_kind(p.auth.kind_text());

  auto client = make_client();
  if (!client) {
    const std::string cause = ai::client::log_form(client.error());
    log::error(kTarget, "ai_analyze_stream: client build failed", {{"error", cause}});
    return fail(core::Status::internal(cause));
  }
  auto request = request_of(args, p);
  ai::StreamPhraseGate gate;
  auto response = ai::client::stream_messages(*client, p.auth, request, [&](std::string_view delta) {
    const std::string shown = ai::gate_stream_delta(gate, delta);
    if (shown.empty()) return;
    if (auto sent = serialize_stream_event(app, event, delta_event(shown)); !sent)
      log::warn(kTarget, "ai_analyze_stream: delta emit failed", {{"error", sent.error().message()}});
  });
  wipe_request(request);
  core::secure_wipe(gate.text);
  core::secure_wipe(gate.normalized);
  core::secure_wipe(gate.compact);
  if (!response) return fail(ai::ai_error_status(response.error(), kTarget, cmd));

  auto out = finish(cmd, args, p, auth_kind, *response, db, master_key,
                    "ai_analyze_stream: banned phrases detected \xE2\x80\x94 replacing final text with deterministic "
                    "fallback (streaming gate withheld the unsafe tail)");
  if (!out) return out;
  emit_stream_event(app, event, done_event(*out));
  return out;
}

}  // namespace tobrink::ai::analysis
