# The 2026 GS pay table text, generated at build time from the base schedule and the
# locality rates (tools/gs_table/) and compiled into the services layer.
set(GS_TABLE_DIR ${PROJECT_SOURCE_DIR}/tools/gs_table)
set(GS_TABLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/federal_pay)

add_executable(gs_table_gen ${GS_TABLE_DIR}/gs_table_gen.cpp)

add_custom_command(
  OUTPUT ${GS_TABLE_OUT}/gs_2026_table.json ${GS_TABLE_OUT}/gs_2026_table_text.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GS_TABLE_OUT}
  COMMAND gs_table_gen ${GS_TABLE_DIR}/base_schedule_2026.tsv ${GS_TABLE_DIR}/locality_areas_2026.tsv
          ${GS_TABLE_OUT}/gs_2026_table.json ${GS_TABLE_OUT}/gs_2026_table_text.cpp
  DEPENDS gs_table_gen ${GS_TABLE_DIR}/base_schedule_2026.tsv ${GS_TABLE_DIR}/locality_areas_2026.tsv
  COMMENT "Generating the 2026 GS pay table"
  VERBATIM)

target_sources(tobrink_layer_services PRIVATE ${GS_TABLE_OUT}/gs_2026_table_text.cpp)
# The generated source includes nothing heavy; the precompiled header would only slow it down.
set_source_files_properties(${GS_TABLE_OUT}/gs_2026_table_text.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
