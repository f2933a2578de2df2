# Run after a module (tobrink-gtk.so, tobrink-browser.so) links: every tobrink:: symbol
# it leaves for the program to supply must be defined in the platform layer or one
# below it. The module
# links none of those archives (it binds to the program's exported copy at load time),
# so without this a call into services or above would link here and fail only when a
# window opens.
#   cmake -DNM=<nm> -DMODULE=<module> -DARCHIVES=<a|b|...> -P module_symbols.cmake
string(REPLACE "|" ";" ARCHIVES "${ARCHIVES}")
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
  OUTPUT_VARIABLE needed_text COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "_Z[A-Za-z0-9_]*7tobrink[A-Za-z0-9_]*" needed "${needed_text}")
list(REMOVE_DUPLICATES needed)

set(defined "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND ${NM} --defined-only --extern-only ${archive}
    OUTPUT_VARIABLE text ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " [A-Za-z] _Z[A-Za-z0-9_]*7tobrink[A-Za-z0-9_]*" found "${text}")
  list(APPEND defined ${found})
endforeach()
list(TRANSFORM defined REPLACE "^ [A-Za-z] " "")
list(REMOVE_DUPLICATES defined)

set(missing "")
foreach(symbol IN LISTS needed)
  list(FIND defined "${symbol}" at)
  if(at EQUAL -1)
    list(APPEND missing "${symbol}")
  endif()
endforeach()
if(missing)
  # No module left behind that would fail to load; the next build links it again.
  file(REMOVE ${MODULE})
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${MODULE} needs tobrink:: code above the platform layer "
    "(or code the layers do not define):\n  ${shown}")
endif()
