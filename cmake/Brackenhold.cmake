# Helpers shared by the project's CMake files.

# Links a static library whole, so its static registration units are kept.
function(brackenhold_link_whole target visibility lib)
  target_link_libraries(${target} ${visibility} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()

# Links every component library of the runtime whole, so the static initialisers of start-up and the
# registrations run; for executables. (The libraries also link each other plainly, which the WHOLE_ARCHIVE
# link feature does not allow, so the linker is told directly.)
function(brackenhold_link_runtime target)
  target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${BRACKENHOLD_RUNTIME_LIBRARIES}
    "-Wl,--no-whole-archive")
endfunction()

# A GoogleTest suite from every *_test.cpp under DIR and the shared fixtures in DIR/support, linked against the
# libraries that follow. Tests named after SERIAL run alone: they measure how the runtime keeps pace with time.
function(brackenhold_test_suite name dir)
  cmake_parse_arguments(PARSE_ARGV 2 suite "" "" "SERIAL")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/support/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${support})
  target_include_directories(${name} PRIVATE "${dir}")
  target_link_libraries(${name} PRIVATE ${suite_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT suite_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    return()
  endif()
  list(JOIN suite_SERIAL ":" serial)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${serial}" PROPERTIES TIMEOUT 120)
  foreach(test IN LISTS suite_SERIAL)
    add_test(NAME ${test} COMMAND ${name} --gtest_filter=${test})
    set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
  endforeach()
endfunction()
