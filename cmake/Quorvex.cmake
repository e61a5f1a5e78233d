# One static library per layer folder. Sources are picked up from the folder itself
# (not its subfolders), so adding a unit needs no edit here.
function(quorvex_library name folder)
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  if(_srcs)
    file(GLOB _hdrs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    add_library(${name} STATIC ${_srcs} ${_hdrs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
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
