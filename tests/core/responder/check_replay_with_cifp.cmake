cmake_minimum_required(VERSION 3.20)
# Copies an X-Plane root (never edited in place) into COPY_ROOT, adds the
# procedure file CIFP as Custom Data/CIFP/<its name>, then runs the replay
# check of CHECK over the copy.
file(REMOVE_RECURSE ${COPY_ROOT})
file(COPY ${SOURCE_ROOT}/ DESTINATION ${COPY_ROOT})
file(COPY ${CIFP} DESTINATION "${COPY_ROOT}/Custom Data/CIFP")
execute_process(COMMAND ${CMAKE_COMMAND} -DREPLAY=${REPLAY} -DROOT=${COPY_ROOT} -DSCRIPT=${SCRIPT} -DEXPECT=${EXPECT}
                        "-DARGS=${ARGS}" -P ${CHECK}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the replay over the copy with ${CIFP} failed")
endif()
