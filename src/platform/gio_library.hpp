// GIO (with GLib and GObject), opened the first time a toast or the opener needs it:
// the program is not linked to it, so a start that shows neither never loads it.
// These are the functions those two use.
#pragma once

#include <gio/gio.h>

#include <string>

namespace tobrink::platform {

struct GioLibrary {
  decltype(&::g_free) free;
  decltype(&::g_error_free) error_free;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_utf8_validate) utf8_validate;
  decltype(&::g_utf8_make_valid) utf8_make_valid;
  decltype(&::g_markup_escape_text) markup_escape_text;
  // G_VARIANT_TYPE's function.
  decltype(&::g_variant_type_checked_) variant_type;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_new_byte) variant_new_byte;
  decltype(&::g_variant_new_strv) variant_new_strv;
  decltype(&::g_variant_new_string) variant_new_string;
  decltype(&::g_variant_get) variant_get;
  decltype(&::g_variant_unref) variant_unref;
  decltype(&::g_variant_iter_loop) variant_iter_loop;
  decltype(&::g_variant_iter_free) variant_iter_free;
  decltype(&::g_variant_builder_init) variant_builder_init;
  decltype(&::g_variant_builder_add) variant_builder_add;
  decltype(&::g_dbus_address_escape_value) dbus_address_escape_value;
  decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
  decltype(&::g_dbus_connection_set_exit_on_close) dbus_connection_set_exit_on_close;
  decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
  decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync;
  decltype(&::g_dbus_connection_is_closed) dbus_connection_is_closed;
  decltype(&::g_dbus_connection_signal_subscribe) dbus_connection_signal_subscribe;
  decltype(&::g_dbus_connection_signal_unsubscribe) dbus_connection_signal_unsubscribe;
  decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
};

// The library, opened once, from any thread; nullptr when it cannot be opened, and
// gio_library_error() says why.
const GioLibrary* gio_library();
std::string gio_library_error();

}  // namespace tobrink::platform
