# A shared library of the project: a versioned SONAME (lib<name>.so.0) and
# a linker version script that exports only the names the script lists.
#   smc_shared_library(TARGET EXPORT_MAP)
include_guard(GLOBAL)

function(smc_shared_library target export_map)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0 LINK_DEPENDS ${export_map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${export_map})
endfunction()
