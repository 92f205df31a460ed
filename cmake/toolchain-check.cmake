# A test that CTest reports as skipped, saying why: its command echoes the
# reason, and the echo's success becomes CTest's skip.
function(add_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "^$" SKIP_REGULAR_EXPRESSION "skipped:" TIMEOUT 10)
endfunction()

# STEPS_NEEDS, set by a preset: "program=Debian package" pairs the build
# cannot do without. STEPS_NEEDS_M32 asks for a working g++ -m32 as well.
set(STEPS_MISSING_TOOLS "")
foreach(need IN LISTS STEPS_NEEDS)
  string(REPLACE "=" ";" pair "${need}")
  list(GET pair 0 tool)
  list(GET pair 1 package)
  string(MAKE_C_IDENTIFIER "${tool}" id)
  if(tool MATCHES "/")
    if(EXISTS ${tool})
      set(found_${id} ${tool})
    endif()
  else()
    find_program(found_${id} ${tool})
  endif()
  if(NOT found_${id})
    string(APPEND STEPS_MISSING_TOOLS "${tool} is missing: apt-get install ${package}; ")
  endif()
endforeach()
if(STEPS_NEEDS_M32)
  execute_process(COMMAND g++ -m32 -x c++ - -o ${CMAKE_BINARY_DIR}/m32-probe
    INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/m32-probe.cpp RESULT_VARIABLE m32 OUTPUT_QUIET ERROR_QUIET)
  if(NOT m32 EQUAL 0)
    string(APPEND STEPS_MISSING_TOOLS "g++ cannot build 32-bit programs: apt-get install g++-multilib; ")
  endif()
endif()
