# The 2026 military basic-pay table (src/services/calculations/military/data/), compiled
# into the services layer as a byte array so its exact bytes (CRLF line ends included) are what
# the loader parses. Included from src/CMakeLists.txt; the same file, run with
# `cmake -P` and MIL_PAY_JSON / MIL_PAY_CPP set, writes the generated source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${MIL_PAY_JSON} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(WRITE ${MIL_PAY_CPP}
    "// Generated from military_pay_tables_2026.json; do not edit.\n"
    "#include <cstddef>\n"
    "namespace tobrink::services::calculations::military {\n"
    "extern const unsigned char kMilitaryPayTablesJson[] = {\n${bytes}0x00};\n"
    "extern const std::size_t kMilitaryPayTablesJsonSize = ${size};\n"
    "}  // namespace tobrink::services::calculations::military\n")
  return()
endif()

set(MIL_PAY_JSON ${CMAKE_CURRENT_SOURCE_DIR}/services/calculations/military/data/military_pay_tables_2026.json)
set(MIL_PAY_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/military/military_pay_tables_2026.cpp)
add_custom_command(
  OUTPUT ${MIL_PAY_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/military
  COMMAND ${CMAKE_COMMAND} -DMIL_PAY_JSON=${MIL_PAY_JSON} -DMIL_PAY_CPP=${MIL_PAY_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/MilitaryPay.cmake
  DEPENDS ${MIL_PAY_JSON} ${PROJECT_SOURCE_DIR}/cmake/MilitaryPay.cmake
  COMMENT "Embedding the 2026 military basic-pay table"
  VERBATIM)
target_sources(tobrink_layer_services PRIVATE ${MIL_PAY_CPP})
set_source_files_properties(${MIL_PAY_CPP} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
