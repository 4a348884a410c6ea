# Runs a libFuzzer target over its seed corpus without mutations and fails unless the coverage it
# reports reaches MIN_EDGES: a target whose library is not instrumented sees only its own file.
execute_process(COMMAND ${FUZZER} -runs=0 ${CORPUS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}):\n${err}")
endif()
string(REGEX MATCH "INITED cov: ([0-9]+)" hit "${err}")
if(NOT hit)
  message(FATAL_ERROR "no coverage figure in the fuzzer's output:\n${err}")
endif()
if(CMAKE_MATCH_1 LESS MIN_EDGES)
  message(FATAL_ERROR "coverage ${CMAKE_MATCH_1} over the seed corpus, below ${MIN_EDGES}: "
                      "is the library instrumented?")
endif()
message(STATUS "coverage ${CMAKE_MATCH_1} over the seed corpus (at least ${MIN_EDGES})")
