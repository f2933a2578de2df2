# Unity builds: the sources of a folder are compiled a few at a time as one unit, so
# the headers they share are read, and their inline code compiled, once per batch.
# Batches never cross a folder: files that live together read the same headers, and
# a new file only meets its neighbours.
#
# In one unit, names with internal linkage (anonymous namespaces, `static`) of every
# file in the batch meet: a clash is a compile error, but two overloads would silently
# compete. A file whose internal names or macros clash with a neighbour's is left out
# with SKIP.
#
#   TOBRINK_UNITY=OFF  one object per source (quicker rebuilds while editing one file)

option(TOBRINK_UNITY "Compile sources in per-folder batches" ON)

# tobrink_unity(<target> BATCH <n> [SKIP <regex>...])
function(tobrink_unity target)
  cmake_parse_arguments(U "" "BATCH" "SKIP" ${ARGN})
  if(NOT TOBRINK_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(keys "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    set(skipped FALSE)
    foreach(pattern IN LISTS U_SKIP)
      if(src MATCHES "${pattern}")
        set(skipped TRUE)
      endif()
    endforeach()
    if(skipped)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(dir "${src}" DIRECTORY)
    file(RELATIVE_PATH rel "${source_dir}" "${dir}")
    string(MAKE_C_IDENTIFIER "x_${rel}" key)
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  foreach(key IN LISTS keys)
    # Even batches: a folder of nine files makes two of five and four, not eight and one.
    list(LENGTH files_${key} count)
    math(EXPR batches "(${count} + ${U_BATCH} - 1) / ${U_BATCH}")
    math(EXPR per "(${count} + ${batches} - 1) / ${batches}")
    set(i 0)
    foreach(src IN LISTS files_${key})
      math(EXPR batch "${i} / ${per}")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC lets a type with linkage use an anonymous-namespace one (a test fixture's
    # TEST_F) only in the main file, which the batch's files no longer are.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
