# SPDX-License-Identifier: MIT
# Fails when PROGRAM needs the C++ runtime library. namescan and wordgap use
# the pair test and the ranked search alone, which need none, and loading it
# would cost them more instructions than all their own work.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic
  COMMAND_ERROR_IS_FATAL ANY)
if(dynamic MATCHES "libstdc\\+\\+")
  message(FATAL_ERROR "${PROGRAM} needs the C++ runtime library:\n${dynamic}")
endif()
