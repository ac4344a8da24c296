# Runs a table generator (the network fields unless -DGENERATOR and -DTABLES name another, both
# relative to the repository) into an empty folder and compares every file it writes with the
# committed one, byte for byte, so tables edited by hand or a generator out of step fail the suite.
# Arguments: -DPYTHON=<python3> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>.
if(NOT GENERATOR)
  set(GENERATOR tools/netfields/gen_net_fields.py)
  set(TABLES tools/netfields/net_fields.txt)
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(
  COMMAND "${PYTHON}" "${SOURCE_DIR}/${GENERATOR}" "${SOURCE_DIR}/${TABLES}"
          "${WORK_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${result})")
endif()
file(GLOB_RECURSE generated RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
if(NOT generated)
  message(FATAL_ERROR "${GENERATOR} wrote nothing")
endif()
set(stale "")
foreach(path ${generated})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/${path}" "${SOURCE_DIR}/src/${path}"
                  RESULT_VARIABLE differs)
  if(differs)
    list(APPEND stale "src/${path}")
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "Not what ${GENERATOR} makes of ${TABLES}: ${stale}; run python3 ${GENERATOR} to regenerate them")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
