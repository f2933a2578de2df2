/*
 * Resolves libcurl's functions from the shared library at run time and hands them out as one table
 * of pointers. load() binds every entry and then runs curl's global initialisation; load_once
 * holds the outcome that both public functions read. A failure at either step leaves a text in the
 * error field, which curl_library_error() returns.
 */
#include "platform/net/curl_library.hpp"

#include "platform/shared_library.hpp"

namespace tobrink::platform::net {

namespace {

using platform::LoadedTable;
using platform::load_once;

// The soname of libcurl 4 (every 7.x and 8.x release).
constexpr const char* kCurlSoname = "libcurl.so.4";

LoadedTable<CurlLibrary> load() {
  LoadedTable<CurlLibrary> l;
  SharedLibrary lib(kCurlSoname);
  CurlLibrary& c = l.table;
  lib.bind("curl_easy_init", c.easy_init);
  lib.bind("curl_easy_cleanup", c.easy_cleanup);
  lib.bind("curl_easy_setopt", c.easy_setopt);
  lib.bind("curl_easy_getinfo", c.easy_getinfo);
  lib.bind("curl_easy_pause", c.easy_pause);
  lib.bind("curl_easy_strerror", c.easy_strerror);
  lib.bind("curl_multi_init", c.multi_init);
  lib.bind("curl_multi_cleanup", c.multi_cleanup);
  lib.bind("curl_multi_add_handle", c.multi_add_handle);
  lib.bind("curl_multi_remove_handle", c.multi_remove_handle);
  lib.bind("curl_multi_perform", c.multi_perform);
  lib.bind("curl_multi_poll", c.multi_poll);
  lib.bind("curl_multi_info_read", c.multi_info_read);
  lib.bind("curl_multi_strerror", c.multi_strerror);
  lib.bind("curl_slist_append", c.slist_append);
  lib.bind("curl_slist_free_all", c.slist_free_all);
  lib.bind("curl_mime_init", c.mime_init);
  lib.bind("curl_mime_free", c.mime_free);
  lib.bind("curl_mime_addpart", c.mime_addpart);
  lib.bind("curl_mime_name", c.mime_name);
  lib.bind("curl_mime_data", c.mime_data);
  lib.bind("curl_mime_filename", c.mime_filename);
  lib.bind("curl_mime_type", c.mime_type);
  lib.bind("curl_url", c.url);
  lib.bind("curl_url_cleanup", c.url_cleanup);
  lib.bind("curl_url_set", c.url_set);
  lib.bind("curl_url_get", c.url_get);
  lib.bind("curl_free", c.free);
  lib.bind("curl_version_info", c.version_info);
  // A local, not a table field: global initialisation belongs to loading, so callers have no need
  // of the pointer.
  decltype(&::curl_global_init) global_init = nullptr;
  lib.bind("curl_global_init", global_init);
  // One check covers all the binds above. It has to precede the next call, since global_init may
  // still be null if its symbol was not found.
  if (!lib.ok()) {
    l.error = lib.error();
    return l;
  }
  // easy_strerror can already be called here, because the check above has passed.
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    l.error = std::string(kCurlSoname) + " failed to initialise: " + c.easy_strerror(code);
  return l;
}

const LoadedTable<CurlLibrary>& loaded() { return load_once<CurlLibrary, load>(); }

}  // namespace

const CurlLibrary* curl_library() { return loaded().get(); }

std::string curl_library_error() { return loaded().error; }

}  // namespace tobrink::platform::net
