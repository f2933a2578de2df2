#include "platform/gio_library.hpp"

#include "platform/shared_library.hpp"

namespace tobrink::platform {

namespace {

// GLib and GObject come with it; their functions are found through it.
constexpr const char* kGioSoname = "libgio-2.0.so.0";

LoadedTable<GioLibrary> load() {
  LoadedTable<GioLibrary> l;
  SharedLibrary lib(kGioSoname);
  GioLibrary& g = l.table;
  lib.bind("g_free", g.free);
  lib.bind("g_error_free", g.error_free);
  lib.bind("g_object_unref", g.object_unref);
  lib.bind("g_utf8_validate", g.utf8_validate);
  lib.bind("g_utf8_make_valid", g.utf8_make_valid);
  lib.bind("g_markup_escape_text", g.markup_escape_text);
  lib.bind("g_variant_type_checked_", g.variant_type);
  lib.bind("g_variant_new", g.variant_new);
  lib.bind("g_variant_new_byte", g.variant_new_byte);
  lib.bind("g_variant_new_strv", g.variant_new_strv);
  lib.bind("g_variant_new_string", g.variant_new_string);
  lib.bind("g_variant_get", g.variant_get);
  lib.bind("g_variant_unref", g.variant_unref);
  lib.bind("g_variant_iter_loop", g.variant_iter_loop);
  lib.bind("g_variant_iter_free", g.variant_iter_free);
  lib.bind("g_variant_builder_init", g.variant_builder_init);
  lib.bind("g_variant_builder_add", g.variant_builder_add);
  lib.bind("g_dbus_address_escape_value", g.dbus_address_escape_value);
  lib.bind("g_dbus_connection_new_for_address_sync", g.dbus_connection_new_for_address_sync);
  lib.bind("g_dbus_connection_set_exit_on_close", g.dbus_connection_set_exit_on_close);
  lib.bind("g_dbus_connection_call_sync", g.dbus_connection_call_sync);
  lib.bind("g_dbus_connection_close_sync", g.dbus_connection_close_sync);
  lib.bind("g_dbus_connection_is_closed", g.dbus_connection_is_closed);
  lib.bind("g_dbus_connection_signal_subscribe", g.dbus_connection_signal_subscribe);
  lib.bind("g_dbus_connection_signal_unsubscribe", g.dbus_connection_signal_unsubscribe);
  lib.bind("g_app_info_launch_default_for_uri", g.app_info_launch_default_for_uri);
  if (!lib.ok()) l.error = lib.error();
  return l;
}

const LoadedTable<GioLibrary>& loaded() { return load_once<GioLibrary, load>(); }

}  // namespace

const GioLibrary* gio_library() { return loaded().get(); }

std::string gio_library_error() { return loaded().error; }

}  // namespace tobrink::platform
