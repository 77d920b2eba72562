# The service unit names the program at its packaged path. An installation
# under another prefix, and the unit test's stand-in, put another path in its
# place: smc_unit_with_program(SOURCE DESTINATION PROGRAM) writes SOURCE to
# DESTINATION with every mention of that path replaced by PROGRAM, and fails
# unless both command lines (ExecStart, ExecStopPost) named it.
set(SMC_FAND_PACKAGED_PROGRAM /usr/bin/smc-fand)

function(smc_unit_with_program source destination program)
  file(STRINGS ${source} commands REGEX "^Exec(Start|StopPost)=${SMC_FAND_PACKAGED_PROGRAM}( |$)")
  list(LENGTH commands count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "${source}: ExecStart and ExecStopPost should both run ${SMC_FAND_PACKAGED_PROGRAM}")
  endif()
  file(READ ${source} unit)
  string(REPLACE "=${SMC_FAND_PACKAGED_PROGRAM}" "=${program}" unit "${unit}")
  file(WRITE ${destination} "${unit}")
endfunction()
