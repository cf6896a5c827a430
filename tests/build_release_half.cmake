# Builds in the release-speed half of a slower build what that build asks
# of it: the sample data generator, and the twin of every test program with
# a test that runs at release speed. The sources are read at every build,
# so a program's first such test needs nothing configured; the other
# programs' twins are not built, which spares the build a third of its work.
# Run by the slower build as a script:
#   cmake -DHALF=<the half's build folder> -P build_release_half.cmake
# The generator first: that build also configures the half again when its
# files have changed, and with it the list of test programs read below.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${HALF} --target make_sample_data RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Building the release-speed sample data generator in '${HALF}' failed")
endif()
include(${HALF}/tests/test_programs.cmake)
set(twins)
foreach(program IN LISTS SKARVO_TEST_PROGRAMS)
  foreach(source IN LISTS SKARVO_SOURCES_${program})
    file(STRINGS ${source} uses REGEX "RUN_AT_RELEASE_SPEED\\(\\)")
    if(uses)
      list(APPEND twins ${program})
      break()
    endif()
  endforeach()
endforeach()
if(twins)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${HALF} --target ${twins} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Building the release-speed twins ${twins} in '${HALF}' failed")
  endif()
endif()
