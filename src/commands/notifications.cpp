// The notifications area: dispatch one, confirm its OS toast, list, mark read, the
// preferences, and the in-memory hold queue. The six database commands hold dbHandle
// for their statement and scope it by the local user; the three queue commands take
// only the queue's mutex, so they never wait for the database. A delivered
// notification's toast is shown in the background by the enqueue itself.
#include <string>
#include <vector>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/notifications/notification.hpp"
#include "services/notifications/preferences.hpp"
#include "services/notifications/queue.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace nt = services::notifications;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::notifications";
constexpr const char* kUserFailed = "notifications: get_or_create_user failed";
constexpr const char* kNotLocalUser = "userId must be the local user";
// Applies when the filter is absent or names no limit.
constexpr int64_t kDefaultListLimit = 50;

// Each field is optional so that "not given" stays distinct from a value. notifications_list fills
// in the limit and offset, while an absent state is passed on as absent.
struct ListNotificationsFilter {
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
  std::optional<nt::NotificationState> state;
};
constexpr auto list_notifications_filter_fields = [](auto& a, auto& f) {
  f.optional("limit", a.limit);
  f.optional("offset", a.offset);
  f.optional("state", a.state);
};
json::Status from_json(json::Input in, ListNotificationsFilter& out) {
  return json::read_fields(in, out, "ListNotificationsFilter", list_notifications_filter_fields);
}

// A partial update: an absent field means keep the stored value, which is why the fields are
// optional and not defaulted.
struct UpdatePreferencesInput {
  std::optional<std::string> quiet_hours_start;
  std::optional<std::string> quiet_hours_end;
  std::optional<int64_t> os_toast_daily_cap;
  std::optional<bool> os_toast_enabled;
};
constexpr auto update_preferences_input_fields = [](auto& a, auto& f) {
  f.optional("quietHoursStart", a.quiet_hours_start);
  f.optional("quietHoursEnd", a.quiet_hours_end);
  f.optional("osToastDailyCap", a.os_toast_daily_cap);
  f.optional("osToastEnabled", a.os_toast_enabled);
};
json::Status from_json(json::Input in, UpdatePreferencesInput& out) {
  return json::read_fields(in, out, "UpdatePreferencesInput", update_preferences_input_fields);
}

// Shared by the get and update commands so that both answer in the same shape.
CommandResult respond_notification_prefs(const nt::NotificationPreferences& prefs) { return ok(prefs); }

constexpr UserLookup kUser{kTarget, kUserFailed};

// The notification is taken by value because its user id may be filled in before it is enqueued.
// An id of 0 or below means the local user. With local user 1, the ids 0 and 1 are accepted and 2
// is refused before anything is enqueued.
CommandResult notifications_dispatch(nt::NewNotification notification, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // A page writes rows of the local user only, whatever id it names.
    if (notification.user_id <= 0) notification.user_id = user;
    else if (notification.user_id != user) return fail(invalid_input(kNotLocalUser));
    auto outcome = nt::enqueue_notification(conn, notification);
    if (!outcome) return fail(to_error(outcome.error(), kTarget, "notifications_dispatch"));
    return ok(*outcome);
  });
}

CommandResult notifications_mark_os_toast_shown(std::string notification_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The user id goes along with the notification id, so the id alone does not decide which row
    // is marked.
    auto marked = nt::mark_os_toast_shown(conn, notification_id, user);
    if (!marked) return fail(to_error(marked.error(), kTarget, "notifications_mark_os_toast_shown"));
    return json::Value(*marked);
  });
}

CommandResult notifications_list(std::optional<ListNotificationsFilter> filter, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // A missing filter behaves exactly like an empty one.
    const ListNotificationsFilter f = filter.value_or(ListNotificationsFilter{});
    // A given limit is raised to at least 1, so 0 and -5 both ask for one row. A large limit is
    // passed on unchanged, and without one the default of 50 applies.
    const int64_t limit = f.limit ? std::max<int64_t>(*f.limit, 1) : kDefaultListLimit;
    // An absent, zero or negative offset starts at the first row.
    const int64_t offset = f.offset && *f.offset >= 1 ? *f.offset : 0;
    auto rows = nt::list_notifications(conn, user, limit, offset, f.state);
    if (!rows) return fail(to_error(rows.error(), kTarget, "notifications_list"));
    return ok(*rows);
  });
}

CommandResult notifications_mark_read(std::vector<std::string> ids, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Marking as read is done by dismissing: there is no separate read step here. The value
    // returned by the store is sent back as the answer.
    auto changed = nt::dismiss_notifications(conn, user, ids);
    if (!changed) return fail(to_error(changed.error(), kTarget, "notifications_mark_read"));
    return json::Value(*changed);
  });
}

CommandResult notifications_preferences_get(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The loader returns plain preferences and not an outcome, so this command can fail only in
    // the user lookup.
    return respond_notification_prefs(nt::load_notification_preferences(conn, user));
  });
}

// Returns the text of the first refusal, or nothing if the input may be stored. Absent fields are
// skipped. The two quiet hours are checked one by one and never compared, so a span over midnight
// such as 22:00 to 07:00 passes.
std::optional<std::string> refuse_preferences(const UpdatePreferencesInput& in) {
  if (in.quiet_hours_start && !nt::parse_hh_mm(*in.quiet_hours_start))
    return "quiet_hours_start must be HH:MM (got '" + *in.quiet_hours_start + "')";
  if (in.quiet_hours_end && !nt::parse_hh_mm(*in.quiet_hours_end))
    return "quiet_hours_end must be HH:MM (got '" + *in.quiet_hours_end + "')";
  // Both ends are allowed: 0 and 100 pass, -1 and 101 are refused.
  if (in.os_toast_daily_cap && (*in.os_toast_daily_cap < 0 || *in.os_toast_daily_cap > 100))
    return "os_toast_daily_cap must be in [0, 100] (got " + std::to_string(*in.os_toast_daily_cap) + ")";
  return std::nullopt;
}

CommandResult notifications_preferences_update(UpdatePreferencesInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The whole input is checked before anything is loaded or changed, so one bad field rejects
    // the update and the valid fields beside it are not stored either.
    if (auto refused = refuse_preferences(input))
      return fail(invalid_input(*refused));
    // The stored preferences are the base and the given fields are laid over them. An input of
    // {"osToastDailyCap":5} changes the cap and writes the other three back as loaded. Loading and
    // storing happen inside the same with_user call, so another command holding dbHandle can't
    // slip in between and have its change overwritten.
    nt::NotificationPreferences merged = nt::load_notification_preferences(conn, user);
    if (input.quiet_hours_start) merged.quiet_hours_start = *input.quiet_hours_start;
    if (input.quiet_hours_end) merged.quiet_hours_end = *input.quiet_hours_end;
    if (input.os_toast_daily_cap) merged.os_toast_daily_cap = *input.os_toast_daily_cap;
    if (input.os_toast_enabled) merged.os_toast_enabled = *input.os_toast_enabled;
    auto saved = nt::store_notification_preferences(conn, user, merged);
    if (!saved) return fail(to_error(saved.error(), kTarget, "notifications_preferences_update"));
    // Answers with the merged values without reading them again, and only once the store has
    // succeeded.
    return respond_notification_prefs(merged);
  });
}

// The queue commands cannot fail: a poisoned queue reads as empty and keeps its state.
CommandResult notifications_queue_size() {
  auto q = nt::lock_notification_queue();
  const std::size_t size = q ? (*q)->entries.size() : 0;
  return json::Value(size);
}

CommandResult notifications_queue_set_locked(bool locked) {
  // Only the flag changes: entries already held stay in the queue until they are drained, also
  // when it is set to false. The guard lives just for this statement.
  if (auto q = nt::lock_notification_queue()) (*q)->locked = locked;
  return ok();
}

CommandResult notifications_queue_drain() {
  std::vector<nt::NewNotification> held;
  // The swap takes the entries and leaves the queue empty in one step under the mutex, so two
  // drains can't return the same entry. The locked flag keeps its value. The guard ends with this
  // statement, and the reply is built without holding it.
  if (auto q = nt::lock_notification_queue()) held.swap((*q)->entries);
  // Draining neither enqueues nor stores what it returns. The queue no longer has these entries,
  // so it is up to the caller to act on them.
  return ok(held);
}

}  // namespace

// Argument names here are the keys a page must send. The filter of the list command is the one
// argument that may be left out.
ipc_commands notifications_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("notifications_dispatch", RunMode::in_place, notifications_dispatch,
                           Arg<nt::NewNotification>{"notification"}, db));
  c.push_back(make_command("notifications_mark_os_toast_shown", RunMode::in_place, notifications_mark_os_toast_shown,
                           Arg<std::string>{"notificationId"}, db));
  c.push_back(make_command("notifications_list", RunMode::in_place, notifications_list,
                           OptArg<ListNotificationsFilter>{"filter"}, db));
  c.push_back(make_command("notifications_mark_read", RunMode::in_place, notifications_mark_read,
                           Arg<std::vector<std::string>>{"ids"}, db));
  c.push_back(make_command("notifications_preferences_get", RunMode::in_place, notifications_preferences_get, db));
  c.push_back(make_command("notifications_preferences_update", RunMode::in_place, notifications_preferences_update,
                           Arg<UpdatePreferencesInput>{"input"}, db));
  // The queue commands are registered without the database state on purpose: adding it would make
  // them depend on dbHandle.
  c.push_back(make_command("notifications_queue_size", RunMode::in_place, notifications_queue_size));
  c.push_back(make_command("notifications_queue_set_locked", RunMode::in_place, notifications_queue_set_locked,
                           Arg<bool>{"locked"}));
  c.push_back(make_command("notifications_queue_drain", RunMode::in_place, notifications_queue_drain));
  return c;
}

}  // namespace tobrink::commands
