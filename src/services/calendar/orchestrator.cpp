/*
 * Brings a user's stored decisions in line with one day's detector findings, then works out and
 * sends the reminders that are due. refresh_decisions drives it: settings and context are loaded,
 * the findings upserted, and follow_entries moves states both in the store and in the upserted
 * records. due_reminders then reads those same in-memory records, so the state changes must come
 * before it. Where a notification goes out, its day counts are marked as sent after it is
 * enqueued, and the list returned is read from the store last.
 */
#include "services/calendar/orchestrator.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "services/calendar/date_utils.hpp"
#include "services/calendar/detectors/detectors.hpp"
#include "services/notifications/queue.hpp"
#include "services/settings/retirement_settings.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::calendar {

namespace {

constexpr const char* kTitlePrefix = "Important dates: ";

// An optional sign, then decimal digits only; out of the 64-bit range does not read.
std::optional<int64_t> read_cadence_value(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  // A lone sign leaves an empty piece, and a second sign or an inner space is not a digit, so
  // these are refused here.
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  if (negative) {
    // The negative range reaches one further than the positive, so a magnitude of 2^63 is let
    // through. Negating v - 1 and then subtracting 1 keeps that case from overflowing; zero is
    // split off because v - 1 would wrap.
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return v == 0 ? 0 : -static_cast<int64_t>(v - 1) - 1;
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

// Only 1 takes the singular: 1 gives "(T-1 day)", 0 gives "(T-0 days)".
std::string reminder_body(const DecisionRecord& d, int64_t days_left) {
  return d.body_text + " (T-" + std::to_string(days_left) + (days_left == 1 ? " day)" : " days)");
}

// The pointer looks into the upserted decision list, which must not be resized while a Pending is
// in use.
struct Pending {
  const DecisionRecord* decision;
  DueReminders due;
};

// Where this run leaves a stored decision's state, from what the user's entries give
// now: a snooze that has run out opens the decision again; an expired decision that the
// entries give again is open; an open or snoozed one inside its window that the entries
// no longer give has expired, and so has one whose snooze ran out after its window.
// Dismissed and acted decisions are the user's word and stay.
DecisionState state_after_run(const DecisionRecord& d, bool produced, bool decided, std::string_view today) {
  DecisionState s = d.state;
  // A snooze ends on its date, not the day after: snoozed until 2026-03-10 and run on 2026-03-10,
  // the decision counts as open.
  if (s == DecisionState::snoozed && d.snoozed_until && !text_before(today, *d.snoozed_until)) s = DecisionState::open;
  if (produced) return s == DecisionState::expired ? DecisionState::open : s;
  // Both ends belong to the window: the surfacing date and the expiration date themselves count.
  const bool in_window = !text_before(today, d.surfacing_date) && !text_before(d.expiration_date, today);
  // When decided is false, a missing finding proves nothing, so the decision keeps its state.
  if ((s == DecisionState::open || s == DecisionState::snoozed) && decided && in_window) return DecisionState::expired;
  // Matches only a snooze that ran out in this call; a decision already stored as open past its
  // window is left alone.
  if (s == DecisionState::open && d.state == DecisionState::snoozed && text_before(d.expiration_date, today))
    return DecisionState::expired;
  return s;
}

// Applies state_after_run to the listed decisions; answers how many it expired.
core::Result<uint64_t> follow_entries(db::Connection& conn, int64_t user_id, const DecisionContext& ctx,
                                      const std::vector<DecisionFinding>& findings,
                                      std::vector<DecisionRecord>& decisions) {
  std::unordered_set<std::string> produced;
  // Findings and decisions are matched on stored kind text plus anchor date, so a finding whose
  // anchor has moved does not count as producing the old decision.
  for (const auto& f : findings) produced.insert(std::string(kind_stored_text(f.kind)) + "|" + f.anchor_date);
  uint64_t expired = 0;
  for (auto& d : decisions) {
    const bool made = produced.contains(std::string(kind_stored_text(d.decision_kind)) + "|" + d.anchor_date);
    const DecisionState to = state_after_run(d, made, entries_decide(d.decision_kind, ctx), ctx.today);
    if (to == d.state) continue;
    DecisionPatch patch;
    patch.state = to;
    if (auto p = apply_decision_patch(conn, user_id, d.id, patch); !p) return std::unexpected(p.error());
    if (to == DecisionState::expired) ++expired;
    // These records are used again for reminders in the same run, and due_reminders holds back
    // even an open decision whose snooze date is still ahead.
    if (to == DecisionState::open) {
      d.dismissed_at.reset();
      d.dismissed_reason.reset();
      d.snoozed_until.reset();
    }
    d.state = to;
  }
  return expired;
}

}  // namespace

constexpr auto refresh_decisions_outcome_fields = [](auto& x, auto& f) {
  f.required("decisions", x.decisions);
  f.required("findings", x.findings);
  f.required("inserted", x.inserted);
  f.required("updated", x.updated);
  f.required("expired", x.expired);
  f.required("remindersDispatched", x.reminders_dispatched);
};

json::Value to_json(const RefreshDecisionsOutcome& o) {
  return json::write_fields(o, refresh_decisions_outcome_fields);
}


std::vector<int64_t> parse_cadence(std::string_view cadence) {
  std::vector<int64_t> out;
  std::size_t start = 0;
  // The inclusive bound lets a trailing comma yield one last empty piece, which does not read and
  // is dropped. For "7, 90,x,-1,30," the result is 90, 30, 7.
  while (start <= cadence.size()) {
    const std::size_t comma = cadence.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? cadence.size() : comma;
    if (auto v = read_cadence_value(transactions::trim_white_space(cadence.substr(start, end - start))); v && *v > 0)
      out.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::stable_sort(out.begin(), out.end(), std::greater<>());
  return out;
}

// With anchor 2026-06-30, cadence "90,30,7,1", nothing sent and today 2026-06-05, the triggers
// 2026-04-01 and 2026-05-31 have passed. So due is 90 and 30, notify_days is 30 and days_left is
// 25.
DueReminders due_reminders(const DecisionRecord& d, std::string_view today) {
  DueReminders out;
  if (d.state != DecisionState::open) return out;
  if (d.snoozed_until && text_before(today, *d.snoozed_until)) return out;
  const std::unordered_set<int64_t> sent(d.reminders_dispatched.begin(), d.reminders_dispatched.end());
  const bool anchor_reads = parse_ymd_prefix(d.anchor_date).has_value();
  for (int64_t n : parse_cadence(d.reminder_cadence)) {
    if (sent.contains(n)) continue;
    // Without a readable anchor there is no trigger date to test, so every unsent count is taken
    // as due.
    if (anchor_reads) {
      // A count whose trigger date cannot be formed is never due.
      auto trigger = shift_ymd(d.anchor_date, -n);
      if (!trigger) continue;
      // A positive distance means the trigger date is still ahead; the trigger day itself is due.
      if (days_between_ymd(today, format_ymd(*trigger)) > 0) continue;
    }
    out.due.push_back(n);
  }
  if (out.due.empty() || !anchor_reads) return out;
  const int64_t left = days_between_ymd(today, d.anchor_date);
  // The anchor day gives 0 and still notifies; only a later day drops the notification.
  if (left < 0) return out;
  // parse_cadence sorts downward, so the last due count is the smallest.
  out.notify_days = out.due.back();
  out.days_left = left;
  return out;
}

core::Result<RefreshDecisionsOutcome> refresh_decisions(db::Connection& conn, int64_t user_id, std::string_view today) {
  auto alerts = services::settings::load_decision_alert_settings(conn, user_id);
  if (!alerts) {
    return std::unexpected(alerts.error());
  }
  const services::settings::DecisionAlertSettings cfg = std::move(*alerts);

  auto ctx = build_decision_context(conn, user_id, today);
  if (!ctx) {
    return std::unexpected(ctx.error());
  }

  DecisionUpsertRequest request;
  request.findings = run_decision_detectors(*ctx);
  request.today = std::string(today);
  request.default_cadence = cfg.default_cadence;
  request.user_id = user_id;
  if (ctx->twin_snapshot) request.twin_snapshot_id = ctx->twin_snapshot->id;
  RefreshDecisionsOutcome outcome;
  outcome.findings = request.findings.size();
  auto upserted = upsert_decisions(conn, request);
  if (!upserted) {
    return std::unexpected(upserted.error());
  }
  outcome.inserted = upserted->inserted;
  outcome.updated = upserted->updated;
  outcome.expired = upserted->expired;
  // Works on the upserted list in place, so a decision expired here sends no reminder below and a
  // reopened one can.
  auto followed = follow_entries(conn, user_id, *ctx, request.findings, upserted->decisions);
  if (!followed) return std::unexpected(followed.error());
  outcome.expired += *followed;

  // With alerts off nothing is recorded either, so counts that fall due meanwhile stay unsent and
  // are still due once alerts are on again.
  if (cfg.alerts_enabled) {
    std::vector<Pending> notify, record_only;
    for (const auto& d : upserted->decisions) {
      DueReminders due = due_reminders(d, today);
      if (due.due.empty()) continue;
      (due.notify_days ? notify : record_only).push_back({&d, std::move(due)});
    }
    // Largest stated day count first; on time that is the cadence value itself.
    std::stable_sort(notify.begin(), notify.end(),
                     [](const Pending& a, const Pending& b) { return *a.due.days_left > *b.due.days_left; });

    // Marks each due count on its own, so one failed mark is logged and the rest still go through.
    // The answer is true only when the count the notification was sent for was stored.
    auto record = [&](const Pending& p) {
      bool notified_recorded = false;
      for (int64_t n : p.due.due) {
        if (auto m = mark_reminder_dispatched(conn, user_id, p.decision->id, n); !m) {
          log::error(kOrchestratorTarget, kMarkFailed,
                     {{"decision_id", p.decision->id}, {"trigger_days", n}, {"error", m.error().detail}});
        } else if (p.due.notify_days && n == *p.due.notify_days) {
          notified_recorded = true;
        }
      }
      return notified_recorded;
    };

    for (const Pending& p : notify) {
      const DecisionRecord& d = *p.decision;
      notifications::NewNotification n;
      n.user_id = user_id;
      n.kind = notifications::NotificationKind::phase22_decision;
      n.severity = d.severity;
      n.title = kTitlePrefix + d.short_label;
      n.body = reminder_body(d, *p.due.days_left);
      n.linked_twin_snapshot_id = d.twin_snapshot_id;
      if (auto q = notifications::enqueue_notification(conn, n); !q) {
        log::error(kOrchestratorTarget, kDispatchFailed,
                   {{"user_id", user_id},
                    {"decision_id", d.id},
                    {"trigger_days", *p.due.notify_days},
                    {"error", q.error().message()}});
        // Skipping record leaves all of this decision's counts unmarked, so the next refresh tries
        // them again.
        continue;
      }
      if (record(p)) ++outcome.reminders_dispatched;
    }
    for (const Pending& p : record_only) record(p);
  }

  // The upserted records do not carry the reminder marks just written, so the answer is listed
  // anew.
  auto listed = list_decisions(conn, user_id);
  if (!listed) {
    return std::unexpected(listed.error());
  }
  outcome.decisions = std::move(*listed);
  return outcome;
}

}  // namespace tobrink::services::calendar
