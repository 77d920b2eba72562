# Where an installation puts each part, shared by the install rules and by
# the programs, which find their bundle and catalog relative to themselves.
include(GNUInstallDirs)
# Libraries go to Debian's multiarch folder (lib/x86_64-linux-gnu) for any
# prefix: the package is made with /usr from a tree configured for any, and
# an installation has the package's layout. GNUInstallDirs' own plain "lib"
# (its choice for a prefix other than /usr) is replaced too.
if(CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(smc_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT smc_multiarch)
    find_program(SMC_DPKG_ARCHITECTURE dpkg-architecture)
    if(SMC_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${SMC_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE smc_multiarch
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(smc_multiarch)
    set(CMAKE_INSTALL_LIBDIR lib/${smc_multiarch} CACHE PATH "Object code libraries (LIBDIR)" FORCE)
  endif()
endif()
set(SMC_INSTALL_BUNDLEDIR ${CMAKE_INSTALL_LIBDIR}/orvex-smc)
set(SMC_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvex-smc)
# The administrator's configuration: absolute, outside the prefix, the
# folder the programs read first (its files are the package's conffiles).
set(SMC_INSTALL_CONFDIR /etc/orvex-smc)
# Debian 12's folder for the units of packages; absolute, outside the prefix.
set(SMC_INSTALL_SYSTEMDUNITDIR /lib/systemd/system CACHE PATH "Where the service units go")
# bash-completion's folder for completions loaded on demand, by command name.
set(SMC_INSTALL_BASHCOMPLETIONDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The installed bundle and catalog as seen from the installed programs' folder.
set(SMC_BUNDLE_FROM_BINDIR ${SMC_INSTALL_BUNDLEDIR}/OrvexIntel.bundle)
cmake_path(RELATIVE_PATH SMC_BUNDLE_FROM_BINDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(SMC_CATALOG_FROM_BINDIR ${SMC_INSTALL_DATADIR}/sensors.toml)
cmake_path(RELATIVE_PATH SMC_CATALOG_FROM_BINDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR})
