# One static library per src/ folder, built from every .cpp in it. A folder depends only on folders
# below it (scripts/check-layers holds the order), so the links form no cycle. They are made once
# every folder is added, so that a folder not built yet is simply left out.
set_property(GLOBAL PROPERTY PELMORA_LIBRARIES "")

# The code under src/ builds warning-free with gcc: there a warning fails the build. Other
# compilers (clang for the analysis and the sanitizers) warn about other things and only warn.
function(pelmora_warnings_as_errors target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Werror)
    # ThreadSanitizer cannot follow the fences inside Boost.Asio; gcc says so at each one.
    if(PELMORA_TSAN)
      target_compile_options(${target} PRIVATE -Wno-tsan)
    endif()
  endif()
endfunction()

# The same for every target of the calling folder and those below it: the tests and benchmarks hold
# to the rule of the code they check.
macro(pelmora_folder_warnings_as_errors)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Werror)
    if(PELMORA_TSAN)
      add_compile_options(-Wno-tsan)
    endif()
  endif()
endmacro()

function(pelmora_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pelmora_${folder} STATIC ${sources})
  target_link_libraries(pelmora_${folder} PUBLIC pelmora_deps)
  pelmora_warnings_as_errors(pelmora_${folder})
  set_property(TARGET pelmora_${folder} PROPERTY PELMORA_DEPENDS ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY PELMORA_LIBRARIES pelmora_${folder})
endfunction()

function(pelmora_link_libraries)
  get_property(libs GLOBAL PROPERTY PELMORA_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_property(deps TARGET ${lib} PROPERTY PELMORA_DEPENDS)
    foreach(dep IN LISTS deps)
      if(TARGET pelmora_${dep})
        target_link_libraries(${lib} PUBLIC pelmora_${dep})
      endif()
    endforeach()
  endforeach()
  # Tests, benchmarks and the program link the whole core through this one target.
  add_library(pelmora_core INTERFACE)
  target_link_libraries(pelmora_core INTERFACE ${libs})
endfunction()
