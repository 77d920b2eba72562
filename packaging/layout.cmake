# Where an installation puts each part, shared by the install rules and by
# the monitor, which finds its bundle and catalog relative to itself.
include(GNUInstallDirs)
set(SMC_INSTALL_BUNDLEDIR ${CMAKE_INSTALL_LIBDIR}/orvex-smc)
set(SMC_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvex-smc)
# Debian 12's folder for the units of packages; absolute, outside the prefix.
set(SMC_INSTALL_SYSTEMDUNITDIR /lib/systemd/system CACHE PATH "Where the service units go")
# bash-completion's folder for completions loaded on demand, by command name.
set(SMC_INSTALL_BASHCOMPLETIONDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The installed bundle and catalog as seen from the installed programs' folder.
set(SMC_BUNDLE_FROM_BINDIR ${SMC_INSTALL_BUNDLEDIR}/OrvexIntel.bundle)
cmake_path(RELATIVE_PATH SMC_BUNDLE_FROM_BINDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(SMC_CATALOG_FROM_BINDIR ${SMC_INSTALL_DATADIR}/sensors.plist)
cmake_path(RELATIVE_PATH SMC_CATALOG_FROM_BINDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR})
