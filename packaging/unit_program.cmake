# A service unit names its program at the packaged path, /usr/bin/NAME for
# NAME.service. An installation under another prefix, and the unit test's
# stand-in, put another path in its place: smc_unit_with_program(SOURCE
# DESTINATION PROGRAM) writes SOURCE to DESTINATION with every mention of
# that path replaced by PROGRAM, and fails unless the unit has an ExecStart
# and every one of its command lines runs that path, but for an ExecReload
# that signals the main process (kill -HUP $MAINPID).
function(smc_unit_with_program source destination program)
  cmake_path(GET source STEM name)
  set(packaged /usr/bin/${name})
  file(STRINGS ${source} commands REGEX "^Exec[A-Za-z]*=")
  set(start FALSE)
  foreach(command ${commands})
    if(NOT command MATCHES "^Exec[A-Za-z]*=${packaged}( |$)" AND NOT command MATCHES "^ExecReload=kill -HUP \\$MAINPID$")
      message(FATAL_ERROR "${source}: ${command} does not run ${packaged}")
    endif()
    if(command MATCHES "^ExecStart=")
      set(start TRUE)
    endif()
  endforeach()
  if(NOT start)
    message(FATAL_ERROR "${source}: no ExecStart runs ${packaged}")
  endif()
  file(READ ${source} unit)
  string(REPLACE "=${packaged}" "=${program}" unit "${unit}")
  file(WRITE ${destination} "${unit}")
endfunction()
