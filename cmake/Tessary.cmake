# Build helpers shared by every area. Each area folder holds one static
# library whose sources are the folder's .cpp files.

function(tessary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TESSARY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tessary_area(<name> [KIND core|platform|app|ui] [DEPS targets...] [OWN_UNITS files...])
# Creates tessary_<name> from the .cpp files of the calling folder (and its
# subfolders when RECURSE is given). OWN_UNITS names files compiled outside
# the batches (see below).
function(tessary_area name)
  cmake_parse_arguments(A "RECURSE" "KIND" "DEPS;OWN_UNITS" ${ARGN})
  if(NOT A_KIND)
    set(A_KIND core)
  endif()
  if(A_RECURSE)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT _src)
    # An area whose first sources have not been written yet.
    return()
  endif()
  add_library(tessary_${name} STATIC ${_src})
  target_include_directories(tessary_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tessary_${name} PUBLIC ${A_DEPS})
  target_compile_definitions(tessary_${name} PUBLIC
    TESSARY_VERSION="${PROJECT_VERSION}"
    TESSARY_BUNDLE_ID="${TESSARY_BUNDLE_ID}"
    TESSARY_DISTRIBUTION="${TESSARY_DISTRIBUTION}"
    TESSARY_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
  tessary_warnings(tessary_${name})
  # State objects and screens spend most of their compile time parsing Qt's
  # headers: they are compiled a few files at a time as one unit, as the
  # tests are. Each source includes its own header's moc output at its end,
  # so that code is compiled within the batch too, instead of every class's
  # in one unit that only one core can compile.
  #
  # The engines are batched the same way, minding what a batch joins. A
  # program takes from a static library only the objects it uses, and a
  # batch is one object: the platform layer, whose files each wrap another
  # system library (FFmpeg, libcurl, libheif...), keeps one object per file,
  # so that a test of the rule engine does not load FFmpeg's hundred-odd
  # libraries at every start; an engine file that alone in its area reaches
  # such a library is named in OWN_UNITS. Within a batch the files share one
  # unit, so two rules keep a file's own helpers its own: no two files of an
  # area give a helper of their anonymous namespaces the same name (a
  # different signature would quietly join one overload set;
  # tools/batch-clashes.py lists them), and an engine file that opens a
  # namespace with a using-directive at file scope is compiled on its own,
  # since the directive would reach the files after it (the insights screens
  # all open the same one). A class of a batched file may hold a member of a
  # type from the file's anonymous namespace: the class is still defined in
  # one unit only, so GCC's warning, meant for classes defined in headers,
  # does not apply.
  if(A_KIND STREQUAL "app" OR A_KIND STREQUAL "ui")
    set(_unity ${TESSARY_UNITY_SCREENS})
  elseif(A_KIND STREQUAL "platform")
    set(_unity OFF)
  else()
    set(_unity ${TESSARY_UNITY_ENGINES})
  endif()
  set_target_properties(tessary_${name} PROPERTIES UNITY_BUILD ${_unity} UNITY_BUILD_BATCH_SIZE 8)
  if(_unity)
    target_compile_options(tessary_${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(_unity AND A_KIND STREQUAL "core")
    foreach(f IN LISTS _src)
      file(STRINGS ${f} _directives REGEX "^using namespace ")
      if(_directives)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(A_OWN_UNITS)
      list(TRANSFORM A_OWN_UNITS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
      set_source_files_properties(${A_OWN_UNITS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  set_property(TARGET tessary_${name} PROPERTY TESSARY_KIND ${A_KIND})
  set_property(TARGET tessary_${name} PROPERTY TESSARY_FILES ${_src} ${_hdr})
  set_property(GLOBAL APPEND PROPERTY TESSARY_TARGETS tessary_${name})
  if(A_KIND STREQUAL "core" OR A_KIND STREQUAL "platform")
    set_property(GLOBAL APPEND PROPERTY TESSARY_ENGINE_TARGETS tessary_${name})
  endif()
endfunction()

# Test code is compiled for a quick build rather than a fast run: its time
# goes into parsing and instantiating GoogleTest, nlohmann-json and Qt, and
# the code under test keeps its own optimisation in the libraries it links.
# -Og takes half the compiler's time -O1 took on a batch of test files (most
# of -O1's went into optimising the instantiated templates), and the tests'
# own code is too thin for the difference to show in their run. At -Og GCC 12
# takes every default-constructed std::stop_source for a read of
# uninitialized memory (the header hands the object to its own member's
# constructor), so that one guess is left to the optimised builds of the
# code under test. The test files of one executable are compiled a few at a
# time as one unit (a unity build), so that those headers are parsed once per
# batch instead of once per file; a test file therefore keeps its helpers in
# a namespace named after the file rather than an anonymous one shared with
# its batch.
function(tessary_test_flags target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-Og;-Wno-maybe-uninitialized>")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${TESSARY_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
endfunction()
option(TESSARY_UNITY_TESTS "Compile the test files of an executable in batches" ON)
option(TESSARY_UNITY_SCREENS "Compile the state objects and screens in batches" ON)
option(TESSARY_UNITY_ENGINES "Compile the engines and the platform layer in batches" ON)

# A test that hangs fails after five minutes instead of holding CI to its end.
# Under the sanitizers every test runs a few times slower, the picture
# analysis ones most; such a build multiplies the limit.
set(TESSARY_TEST_TIMEOUT_FACTOR 1 CACHE STRING "Multiplies the time a test may take before it counts as hung")
math(EXPR TESSARY_TEST_TIMEOUT "300 * ${TESSARY_TEST_TIMEOUT_FACTOR}")

# tessary_tests(<area> [MEDIA] [LIBS targets...]): one test executable per
# area from the .cpp files of the calling folder. MEDIA makes its tests wait
# for the generated test clips (tests/support/media).
function(tessary_tests area)
  cmake_parse_arguments(A "MEDIA" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  set(_t tessary_${area}_tests)
  add_executable(${_t} ${_src})
  target_link_libraries(${_t} PRIVATE ${A_LIBS} tessary_testmain)
  tessary_warnings(${_t})
  tessary_test_flags(${_t})
  set(_extra)
  if(A_MEDIA)
    target_link_libraries(${_t} PRIVATE tessary_mediatestsupport)
    set(_extra FIXTURES_REQUIRED media_clips)
  endif()
  # gtest_discover_tests flattens list values into the property pairs, so the
  # environment holds one variable only; the tests find the source tree's
  # resources by themselves. Listing the tests happens when ctest starts,
  # alongside other suites: a loaded machine gets a minute for it, not five
  # seconds.
  gtest_discover_tests(${_t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSARY_TEST_RUN=1" TIMEOUT ${TESSARY_TEST_TIMEOUT} ${_extra})
endfunction()

# The layers run one way: engines and the platform layer never link Qt, the
# platform layer never links an engine, state objects never link Qt Widgets
# and screens never link the platform layer.
function(tessary_check_layers)
  get_property(_all GLOBAL PROPERTY TESSARY_TARGETS)
  foreach(t IN LISTS _all)
    get_target_property(_kind ${t} TESSARY_KIND)
    get_target_property(_libs ${t} LINK_LIBRARIES)
    if(NOT _libs)
      continue()
    endif()
    foreach(l IN LISTS _libs)
      if(_kind STREQUAL "core" OR _kind STREQUAL "platform")
        if(l MATCHES "^Qt")
          message(FATAL_ERROR "${t} is an engine target and must not link ${l}")
        endif()
      endif()
      if(_kind STREQUAL "platform" AND TARGET ${l})
        get_target_property(_lk ${l} TESSARY_KIND)
        if(_lk AND NOT _lk STREQUAL "platform")
          message(FATAL_ERROR "${t} is the platform layer and must not link ${l}")
        endif()
      endif()
      if(_kind STREQUAL "app" AND l MATCHES "Widgets")
        message(FATAL_ERROR "${t} is a state-object target and must not link ${l}")
      endif()
      # Screens reach files and processes only through the state objects.
      if(_kind STREQUAL "ui" AND TARGET ${l})
        get_target_property(_lk ${l} TESSARY_KIND)
        if(_lk STREQUAL "platform")
          message(FATAL_ERROR "${t} is a screen target and must not link ${l}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The engine areas that must never reach one another, directly or through
# another area: "a>b" forbids a from linking or including b. The scan and the
# cleaners share what both need through rules and apps; the cleaners know
# nothing of the AI report (its records live in history, above clean); the
# rule pack reports nothing itself.
set(TESSARY_FORBIDDEN_IMPORTS scan>clean clean>scan clean>insights clean>history rules>telemetry)

# The tessary_* targets `target` links, directly or through one another,
# itself included.
function(_tessary_link_closure target out)
  set(_seen)
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo t)
    if(t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${t})
    get_target_property(_libs ${t} LINK_LIBRARIES)
    foreach(l IN LISTS _libs)
      if(TARGET ${l} AND l MATCHES "^tessary_")
        list(APPEND _todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Includes follow the links: a file of an engine area includes only headers
# of the areas its target links (so the forbidden pairs above also hold for
# includes), and screens include nothing of the platform layer.
function(tessary_check_imports)
  get_property(_all GLOBAL PROPERTY TESSARY_TARGETS)
  foreach(t IN LISTS _all)
    _tessary_link_closure(${t} _closure)
    foreach(pair IN LISTS TESSARY_FORBIDDEN_IMPORTS)
      string(REPLACE ">" ";" _pair ${pair})
      list(GET _pair 0 _from)
      list(GET _pair 1 _to)
      if(t STREQUAL "tessary_${_from}" AND "tessary_${_to}" IN_LIST _closure)
        message(FATAL_ERROR "${t} must not reach tessary_${_to}, not even through another area")
      endif()
    endforeach()
    get_target_property(_kind ${t} TESSARY_KIND)
    get_target_property(_files ${t} TESSARY_FILES)
    foreach(f IN LISTS _files)
      file(STRINGS ${f} _includes REGEX "^#include \"(core/[a-z]+|platform|app|ui)/")
      foreach(line IN LISTS _includes)
        string(REGEX MATCH "\"(core/([a-z]+)|platform|app|ui)/" _m "${line}")
        if(CMAKE_MATCH_2)
          set(_area tessary_${CMAKE_MATCH_2})
        else()
          set(_area tessary_${CMAKE_MATCH_1})
        endif()
        if(_kind STREQUAL "ui" AND _area STREQUAL "tessary_platform")
          message(FATAL_ERROR "${f}: a screen must not include the platform layer (${line})")
        endif()
        if((_kind STREQUAL "core" OR _kind STREQUAL "platform") AND NOT _area IN_LIST _closure)
          message(FATAL_ERROR "${f}: ${t} includes a header of ${_area}, which it does not link (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
