# One static library per layer folder. Sources are picked up from the folder
# itself, so adding a unit needs no edit here. A layer that spans subfolders
# names SUBFOLDERS and the subfolders that are layers (or programs) of their own
# after EXCLUDE:
#   quorvex_library(name folder deps... [SUBFOLDERS] [EXCLUDE sub...])
function(quorvex_library name folder)
  cmake_parse_arguments(ARG "SUBFOLDERS" "" "EXCLUDE" ${ARGN})
  set(_dir ${CMAKE_SOURCE_DIR}/${folder})
  if(ARG_SUBFOLDERS)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h)
    foreach(_sub IN LISTS ARG_EXCLUDE)
      list(FILTER _files EXCLUDE REGEX "^${_dir}/${_sub}/")
    endforeach()
  else()
    file(GLOB _files CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h)
  endif()
  set(_srcs ${_files})
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  set_property(GLOBAL APPEND PROPERTY QUORVEX_BUILT_SOURCES ${_srcs})
  if(_srcs)
    add_library(${name} STATIC ${_files})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# Stops the configuration when a source file under one of the folders belongs
# to no library and lies in no folder with a CMakeLists.txt of its own: a unit
# that exists must never silently fall out of the build.
function(quorvex_check_sources)
  get_property(_built GLOBAL PROPERTY QUORVEX_BUILT_SOURCES)
  foreach(_folder IN LISTS ARGN)
    file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_folder}/*.cpp)
    foreach(_src IN LISTS _all)
      if(_src IN_LIST _built)
        continue()
      endif()
      get_filename_component(_dir ${_src} DIRECTORY)
      set(_own FALSE)
      while(NOT _dir STREQUAL CMAKE_SOURCE_DIR AND NOT _own)
        if(EXISTS ${_dir}/CMakeLists.txt)
          set(_own TRUE)
        endif()
        get_filename_component(_dir ${_dir} DIRECTORY)
      endwhile()
      if(NOT _own)
        message(FATAL_ERROR "${_src} belongs to no library")
      endif()
    endforeach()
  endforeach()
endfunction()

# One test executable per layer; every test case is registered with CTest and
# labelled with the layer so that `ctest -L <layer>` runs one layer.
function(quorvex_layer_tests layer)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe quorvex_tests_${layer})
  add_executable(${_exe} ${_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp)
  if(layer STREQUAL "client")
    target_compile_definitions(${_exe} PRIVATE QUORVEX_TEST_WIDGETS)
  endif()
  target_link_libraries(${_exe} PRIVATE ${ARGN} quorvex_test_support GTest::gtest GTest::gmock)
  # A test ends as soon as what it waits for has happened; the generous limit
  # only keeps a two-core machine under load from cutting the slowest ones
  # (several services as processes, payloads of many megabytes) short.
  gtest_discover_tests(${_exe}
    PROPERTIES LABELS ${layer} TIMEOUT 1200
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()
