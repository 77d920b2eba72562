// The files the applesmc driver created, as sysfs serves them: a read runs
// the attribute's show into a zeroed page, a write its store with the text
// NUL-terminated, and the errors they return are the calls' errors. The
// hwmon registration's folder is there, empty. The hidden control file
// "/.jam" jams the SMC behind the ports ("1") or frees it ("0").
#pragma once

#include "port_smc.h"
#include "sysfs_tree.h"

namespace orvex::test {

class KernelSysfs : public SysfsTree {
public:
    explicit KernelSysfs(PortSmc &smc) : smc_(smc) {}

    std::optional<Node> stat(const std::string &path) const override;
    std::vector<std::string> list(const std::string &dir) const override;
    int read(const std::string &path, std::string &out) override;
    int write(const std::string &path, const std::string &text) override;

    static constexpr const char *kJamFile = "/.jam";

private:
    PortSmc &smc_;
};

}  // namespace orvex::test
