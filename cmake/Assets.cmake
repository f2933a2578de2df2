# The web user interface and its embedded asset set.
#
#   ui/ sources --npm run build--> <build>/ui/dist --tobrink_asset_tool--> generated C++
#   --> tobrink_assets (linked by everything that links tobrink_core)
#
# The page build reruns only when a file under ui/ changed (or npm ci brought new
# packages); the tool rewrites its output only when the text changes. ctest runs the
# page unit tests, the type check and the end-to-end tests in Debian's Chromium.


set(TOBRINK_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TOBRINK_UI_OUT ${CMAKE_BINARY_DIR}/ui)
set(TOBRINK_UI_DIST ${TOBRINK_UI_OUT}/dist)
set(TOBRINK_UI_STAMP ${TOBRINK_UI_OUT}/dist.stamp)
set(TOBRINK_ASSETS_CPP ${TOBRINK_UI_OUT}/embedded_assets.cpp)
# The sanitizer and fuzz builds embed the page build of the normal build folder and
# leave the page tests to it.
set(TOBRINK_PREBUILT_UI "" CACHE PATH "A page build (<build>/ui/dist) to embed instead of building ui/")

find_program(TOBRINK_NPM npm REQUIRED)
if(NOT EXISTS ${TOBRINK_UI_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/bootstrap (npm ci in ui/) first")
endif()

# The build tool: ours, in C++, built first in the same run.
add_executable(tobrink_asset_tool
  ${PROJECT_SOURCE_DIR}/tools/asset_tool/main.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/assets/canonicalize.cpp)
target_include_directories(tobrink_asset_tool PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tobrink_asset_tool PRIVATE gumbo_static PkgConfig::BROTLI OpenSSL::Crypto)

# ui/data/ holds the brochure pipeline's plan files, which the pages read when built.
file(GLOB_RECURSE TOBRINK_UI_SOURCES CONFIGURE_DEPENDS
  ${TOBRINK_UI_DIR}/src/* ${TOBRINK_UI_DIR}/public/* ${TOBRINK_UI_DIR}/scripts/* ${TOBRINK_UI_DIR}/data/*)
list(APPEND TOBRINK_UI_SOURCES
  ${TOBRINK_UI_DIR}/index.html ${TOBRINK_UI_DIR}/unlock.html ${TOBRINK_UI_DIR}/setup.html
  ${TOBRINK_UI_DIR}/package.json ${TOBRINK_UI_DIR}/package-lock.json
  ${TOBRINK_UI_DIR}/vite.config.ts ${TOBRINK_UI_DIR}/tsconfig.json
  ${TOBRINK_UI_DIR}/node_modules/.package-lock.json)
list(FILTER TOBRINK_UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
# A deleted input must rebuild the pages too, which a dependency list alone does not
# do: the list of inputs is itself an input, rewritten only when it changes.
string(REPLACE ";" "\n" TOBRINK_UI_SOURCE_LIST "${TOBRINK_UI_SOURCES}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ui-sources.txt CONTENT "${TOBRINK_UI_SOURCE_LIST}\n" @ONLY)
list(APPEND TOBRINK_UI_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/ui-sources.txt)

if(TOBRINK_PREBUILT_UI)
  if(NOT EXISTS ${TOBRINK_PREBUILT_UI}/index.html)
    message(FATAL_ERROR "TOBRINK_PREBUILT_UI has no page build: ${TOBRINK_PREBUILT_UI}")
  endif()
  set(TOBRINK_UI_DIST ${TOBRINK_PREBUILT_UI})
  file(GLOB_RECURSE TOBRINK_UI_DIST_FILES CONFIGURE_DEPENDS ${TOBRINK_UI_DIST}/*)
  add_custom_command(
    OUTPUT ${TOBRINK_UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E touch ${TOBRINK_UI_STAMP}
    DEPENDS ${TOBRINK_UI_DIST_FILES}
    VERBATIM)
else()
add_custom_command(
  OUTPUT ${TOBRINK_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VITE_CONFIG_NATIVE_IGNORE_WARNING=true
          ${TOBRINK_NPM} run --silent build -- --outDir ${TOBRINK_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${TOBRINK_UI_STAMP}
  WORKING_DIRECTORY ${TOBRINK_UI_DIR}
  DEPENDS ${TOBRINK_UI_SOURCES}
  COMMENT "Building the web user interface"
  VERBATIM)
endif()

add_custom_command(
  OUTPUT ${TOBRINK_ASSETS_CPP}
  COMMAND tobrink_asset_tool --input ${TOBRINK_UI_DIST} --output ${TOBRINK_ASSETS_CPP}
          --require index.html --require unlock.html --require setup.html --check unlock.html --check setup.html
  DEPENDS tobrink_asset_tool ${TOBRINK_UI_STAMP}
  COMMENT "Embedding the web user interface"
  VERBATIM)

add_library(tobrink_assets STATIC ${TOBRINK_ASSETS_CPP})
target_include_directories(tobrink_assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
# Large constant data: optimising it gains nothing.
target_compile_options(tobrink_assets PRIVATE -O0 -g0)
# The platform layer refers to the embedded set (the page protocol, the start-up page
# check); everything that links it gets it, and the layers compile without waiting for it.
target_link_libraries(tobrink_layer_platform INTERFACE tobrink_assets)

# The page tests and their hosts belong to the build that builds the pages.
if(TOBRINK_PREBUILT_UI)
  return()
endif()

# A small stand-in program for the end-to-end tests: the browser host with the real
# asset set and test doubles of the unlock commands.
add_executable(tobrink_e2e_host ${TOBRINK_UI_DIR}/e2e/host/e2e_host.cpp)
target_link_libraries(tobrink_e2e_host PRIVATE tobrink_core)

add_test(NAME ui_typecheck COMMAND ${TOBRINK_NPM} run --silent typecheck WORKING_DIRECTORY ${TOBRINK_UI_DIR})
add_test(NAME ui_unit COMMAND ${TOBRINK_NPM} run --silent test WORKING_DIRECTORY ${TOBRINK_UI_DIR})
# One entry per end-to-end file, so that ctest runs them beside the other tests and each
# has its own time limit. Each runs a program and a browser, which keep about one
# processor busy between them and wait on each other the rest of the time: one processor
# apiece lets a two-core machine run two at once.
file(GLOB TOBRINK_E2E_FILES CONFIGURE_DEPENDS ${TOBRINK_UI_DIR}/e2e/*.e2e.ts)
set(TOBRINK_E2E_TESTS)
foreach(e2e_file IN LISTS TOBRINK_E2E_FILES)
  get_filename_component(e2e_name ${e2e_file} NAME)
  string(REPLACE ".e2e.ts" "" e2e_stem ${e2e_name})
  add_test(NAME ui_e2e_${e2e_stem} COMMAND ${TOBRINK_NPM} run --silent e2e -- e2e/${e2e_name}
           WORKING_DIRECTORY ${TOBRINK_UI_DIR})
  list(APPEND TOBRINK_E2E_TESTS ui_e2e_${e2e_stem})
endforeach()
set_tests_properties(${TOBRINK_E2E_TESTS} PROPERTIES
  ENVIRONMENT "TOBRINK_E2E_HOST=$<TARGET_FILE:tobrink_e2e_host>;TOBRINK_CHROMIUM=/usr/bin/chromium;NO_COLOR=1"
  LABELS e2e PROCESSORS 1 TIMEOUT 1200)
# A hang guard only: on a loaded two-core machine the type check alone takes minutes.
set_tests_properties(ui_unit ui_typecheck PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 1200)

# The end-to-end tests of the setup window: the real start-up and commands on a fresh
# data folder, behind the browser host.
add_executable(tobrink_e2e_setup_host ${TOBRINK_UI_DIR}/e2e/host/setup_host.cpp)
target_link_libraries(tobrink_e2e_setup_host PRIVATE tobrink_core)
set_property(TEST ${TOBRINK_E2E_TESTS} APPEND PROPERTY ENVIRONMENT "TOBRINK_E2E_SETUP_HOST=$<TARGET_FILE:tobrink_e2e_setup_host>")
