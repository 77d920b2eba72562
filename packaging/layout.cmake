# Where an installation puts each part, shared by the install rules and by
# the monitor, which finds its bundle and catalog relative to itself.
include(GNUInstallDirs)
set(SMC_INSTALL_BUNDLEDIR ${CMAKE_INSTALL_LIBDIR}/orvex-smc)
set(SMC_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvex-smc)
# Debian 12's folder for the units of packages; absolute, outside the prefix.
set(SMC_INSTALL_SYSTEMDUNITDIR /lib/systemd/system CACHE PATH "Where the smc-fand service unit goes")

# The installed bundle and catalog as seen from the installed programs' folder.
file(RELATIVE_PATH SMC_BUNDLE_FROM_BINDIR /root/${CMAKE_INSTALL_BINDIR}
  /root/${SMC_INSTALL_BUNDLEDIR}/OrvexIntel.bundle)
file(RELATIVE_PATH SMC_CATALOG_FROM_BINDIR /root/${CMAKE_INSTALL_BINDIR}
  /root/${SMC_INSTALL_DATADIR}/sensors.plist)
