// The files the applesmc driver created, as sysfs serves them: a read runs
// the attribute's show into a zeroed page, a write its store with the text
// NUL-terminated, and the errors they return are the calls' errors. The
// hwmon registration's folder is there, with none of the driver's files;
// sysfs's own files are beside them (sysfs_extras.h). The hidden control file
// "/.jam" jams the SMC behind the ports ("1") or frees it ("0").
#pragma once

#include "port_smc.h"
#include "sysfs_extras.h"
#include "sysfs_tree.h"

namespace orvex::test {

class KernelSysfs : public SysfsTree {
public:
    explicit KernelSysfs(PortSmc &smc);

    std::optional<Node> stat(const std::string &path) const override;
    std::vector<std::string> list(const std::string &dir) const override;
    int read(const std::string &path, std::string &out) override;
    int write(const std::string &path, const std::string &text) override;

    static constexpr const char *kJamFile = "/.jam";

private:
    // The extras of the hwmon folder, where the driver has registered none, are not there.
    bool hidden(const std::string &path) const;

    PortSmc &smc_;
    SysfsExtras extras_;
};

}  // namespace orvex::test
