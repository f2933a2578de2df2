find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
# libcurl's headers without the library: the HTTP client opens it the first time it
# sends (src/platform/net/curl_library.hpp), so a start that sends nothing never loads
# it and the twenty-odd libraries it pulls in.
add_library(curl_headers INTERFACE)
target_include_directories(curl_headers SYSTEM INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)

# ICU, RE2, argon2 and gumbo are linked statically. As shared libraries the loader
# would map and bind them at every start, before main, though no start uses them
# before its window is up; linked in, they cost only what is used. The program
# exports none of their symbols (src/bin/CMakeLists.txt), so WebKit in the window
# module keeps its own ICU.
function(tobrink_static_library name)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;INCLUDES;DEPENDS" ${ARGN})
  set(paths)
  foreach(archive IN LISTS ARG_ARCHIVES)
    find_library(TOBRINK_STATIC_${archive} lib${archive}.a REQUIRED)
    list(APPEND paths ${TOBRINK_STATIC_${archive}})
  endforeach()
  add_library(${name} INTERFACE)
  if(ARG_INCLUDES)
    target_include_directories(${name} SYSTEM INTERFACE ${ARG_INCLUDES})
  endif()
  target_link_libraries(${name} INTERFACE ${paths} ${ARG_DEPENDS})
endfunction()
tobrink_static_library(icu_static ARCHIVES icuuc icudata INCLUDES ${ICU_INCLUDE_DIR} DEPENDS ${CMAKE_DL_LIBS} Threads::Threads)
tobrink_static_library(re2_static ARCHIVES re2 DEPENDS Threads::Threads)
tobrink_static_library(argon2_static ARCHIVES argon2 DEPENDS Threads::Threads)
tobrink_static_library(gumbo_static ARCHIVES gumbo)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# The package ships a compiled library: its own flags must be used with its header.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The GTK host's windows (GTK 3 + WebKitGTK); linked by tobrink_gui only.
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# SQLCipher is linked statically: WebKitGTK loads the system libsqlite3, and a
# shared SQLCipher would interpose its symbols.
find_path(SQLCIPHER_INCLUDE_DIR sqlite3.h PATH_SUFFIXES sqlcipher REQUIRED NO_DEFAULT_PATH PATHS /usr/include/sqlcipher)
find_library(SQLCIPHER_STATIC libsqlcipher.a REQUIRED)
find_package(ZLIB REQUIRED)
add_library(sqlcipher_static INTERFACE)
target_include_directories(sqlcipher_static SYSTEM INTERFACE ${SQLCIPHER_INCLUDE_DIR})
target_compile_definitions(sqlcipher_static INTERFACE SQLITE_HAS_CODEC)
target_link_libraries(sqlcipher_static INTERFACE ${SQLCIPHER_STATIC} OpenSSL::Crypto ZLIB::ZLIB m ${CMAKE_DL_LIBS} Threads::Threads)

# gio: the opener's launch of the user's default program for an address
# (src/platform/plugins/) and the toasts. Only its headers, never GTK, go into the
# layers (src/CMakeLists.txt): the library is opened when first needed
# (src/platform/gio_library.hpp).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(gio_headers INTERFACE)
target_include_directories(gio_headers SYSTEM INTERFACE $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(gio_headers INTERFACE $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_COMPILE_OPTIONS>)
# poppler-cpp: the built-in PDF text reader (src/platform/pdf/), linked only by the
# programs that read brochure text.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)

