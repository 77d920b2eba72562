# cmake -DCHECK=SystemdAcceptsIt|KeepsItsSafetySettings -DANALYZE=systemd-analyze -DUNIT=smc-fand|smc-monitor
#       -DPACKAGING=packaging-dir -DPROGRAM=program-or-empty -DSCRATCH=dir -P service_unit_test.cmake
# Checks packaging/UNIT.service, copied into SCRATCH with its program
# replaced by PROGRAM, or by a stand-in script when PROGRAM is empty.
cmake_minimum_required(VERSION 3.25)
include(${PACKAGING}/unit_program.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
if(NOT PROGRAM)
  set(PROGRAM ${SCRATCH}/${UNIT})
  file(WRITE ${PROGRAM} "#!/bin/sh\nexit 0\n")
  file(CHMOD ${PROGRAM} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endif()
set(unit ${SCRATCH}/${UNIT}.service)
smc_unit_with_program(${PACKAGING}/${UNIT}.service ${unit} ${PROGRAM})

# What systemd-analyze verify says about a unit file: its status, and only the
# lines that name the unit (the machine's own units may draw warnings too).
# The manual page is checked below, not through man, which CI may lack.
function(verify_lines unit_file status_var lines_var)
  if(NOT EXISTS ${ANALYZE})
    message(FATAL_ERROR "no systemd-analyze at ${ANALYZE} (Debian package systemd)")
  endif()
  execute_process(COMMAND ${ANALYZE} verify --man=no ${unit_file}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
  string(REPLACE "\n" ";" lines "${out}")
  list(FILTER lines INCLUDE REGEX "${UNIT}\\.service")
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "SystemdAcceptsIt")
  verify_lines(${unit} status lines)
  if(NOT status EQUAL 0 OR lines)
    list(JOIN lines "\n  " said)
    message(FATAL_ERROR "systemd-analyze verify: status ${status}\n  ${said}")
  endif()
  # The same check on a copy with a misspelt key must see it: the lines
  # looked at above are the ones that would name a fault of the unit.
  file(MAKE_DIRECTORY ${SCRATCH}/misspelt)
  file(READ ${unit} text)
  string(REPLACE "\n[Service]\n" "\n[Service]\nTpye=notify\n" text "${text}")
  file(WRITE ${SCRATCH}/misspelt/${UNIT}.service "${text}")
  verify_lines(${SCRATCH}/misspelt/${UNIT}.service status lines)
  if(NOT lines MATCHES "Tpye")
    message(FATAL_ERROR "systemd-analyze verify says nothing of a misspelt key in the unit: ${lines}")
  endif()
  # A reload line is checked too: its program must be there.
  string(FIND "${text}" "\nExecReload=kill " reload)
  if(NOT reload EQUAL -1)
    string(REPLACE "\nExecReload=kill " "\nExecReload=kilx " text "${text}")
    file(WRITE ${SCRATCH}/misspelt/${UNIT}.service "${text}")
    verify_lines(${SCRATCH}/misspelt/${UNIT}.service status lines)
    if(NOT lines MATCHES "kilx")
      message(FATAL_ERROR "systemd-analyze verify says nothing of a reload command that is not there: ${lines}")
    endif()
  endif()
  # Documentation=man:NAME(SECTION) pages are the project's own.
  file(STRINGS ${unit} documentation REGEX "^Documentation=")
  string(REGEX MATCHALL "man:[^ ]+" pages "${documentation}")
  if(NOT pages)
    message(FATAL_ERROR "the unit names no manual page")
  endif()
  foreach(page ${pages})
    string(REGEX REPLACE "^man:([^(]+)\\(([0-9])\\)$" "\\1.\\2" file ${page})
    if(NOT EXISTS ${PACKAGING}/${file})
      message(FATAL_ERROR "the unit names ${page}, but packaging/ has no ${file}")
    endif()
  endforeach()
elseif(CHECK STREQUAL "KeepsItsSafetySettings")
  # What each unit relies on: setting, the pattern its last assignment must
  # match (an empty value when there is none), and why.
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" program_pattern "${PROGRAM}")
  set(shared_lock_folder
    "RuntimeDirectory@^orvex-smc$@the applesmc lock files live in /run/orvex-smc"
    "RuntimeDirectoryMode@^0?700$@the applesmc lock folder must be closed to all but root"
    "RuntimeDirectoryPreserve@^yes$@no stop deletes lock files other processes hold, nor smc-fand's state file"
    "User@^(root|0)?$@the driver's key table and the lock folder take root")
  set(textfile_folder /var/lib/prometheus/node-exporter)
  set(rows_smc-fand ${shared_lock_folder}
    "ExecStart@^${program_pattern} --textfile ${textfile_folder}/smc-fand\\.prom$@the metrics go where Debian's node exporter reads"
    "ReadWritePaths@^-${textfile_folder}$@the textfile's folder is written, and a machine without it still gets fan control"
    "StateDirectory@^$@the textfile folder is the node exporter's, not the unit's to make or own"
    "Type@^notify$@the daemon reports readiness and its keep-alives"
    "WatchdogSec@^[1-9]@a stuck daemon is killed and its fans given back"
    "Restart@^on-failure$@a daemon that died is started again"
    "ExecStopPost@^${program_pattern} --restore$@even a daemon killed by the watchdog or SIGKILL gives the fans back"
    "ExecReload@^kill -HUP \\$MAINPID$@systemctl reload has the daemon read its configuration again"
    "ProtectKernelTunables@^(no|false|off|0)?$@the fan files under /sys must stay writable")
  set(rows_smc-monitor ${shared_lock_folder}
    "ExecStart@^${program_pattern} --prometheus ${textfile_folder}/smc\\.prom$@the textfile goes where Debian's node exporter reads"
    "Restart@^on-failure$@a monitor that died is started again"
    "ProtectSystem@^strict$@it writes nowhere but the textfile and lock folders"
    "ReadWritePaths@^${textfile_folder}$@the textfile's folder is the one place outside /run it writes"
    "StateDirectory@^$@the textfile folder is the node exporter's, not the unit's to make or own"
    "UMask@^0?0[0-2][0-2]$@the node exporter's user must read the textfile"
    "ProtectKernelTunables@^(no|false|off|0)?$@as root it selects keys by writing the driver's key_at_index under /sys")
  set(rows ${rows_${UNIT}})
  if(NOT rows)
    message(FATAL_ERROR "no settings to check for ${UNIT}")
  endif()
  file(STRINGS ${unit} settings REGEX "^[A-Za-z]+=")
  set(faults "")
  foreach(row ${rows})
    string(REPLACE "@" ";" row "${row}")
    list(GET row 0 key)
    list(GET row 1 wanted)
    list(GET row 2 why)
    set(value "")
    foreach(setting ${settings})
      if(setting MATCHES "^${key}=(.*)$")
        set(value "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT value MATCHES "${wanted}")
      list(APPEND faults "${key}=${value}: ${why}")
    endif()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " said)
    message(FATAL_ERROR "the unit's settings:\n  ${said}")
  endif()
else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
