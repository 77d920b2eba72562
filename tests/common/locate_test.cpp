// Where the programs find the catalog and the bundle: in an installation
// the administrator's catalog in the configuration folder comes before the
// shipped one; in the build tree the copy beside the program comes first.
#include "locate.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "text_file.h"

namespace orvex::common {
namespace {

namespace fs = std::filesystem;

// An installation under the scratch folder: usr/bin, the shipped catalog
// and bundle where the build puts them relative to it, and etc/orvex-smc.
class LocateTest : public test::ScratchFolder {
protected:
    fs::path bin() const { return dir_ / "usr/bin"; }
    fs::path etc() const { return dir_ / "etc/orvex-smc"; }
    fs::path shipped(Resource resource) const { return candidatePaths(resource, bin(), etc()).back(); }

    void lay(const fs::path &path) {
        fs::create_directories(path.parent_path());
        test::writeFile(path, "x");
    }
};

TEST_F(LocateTest, TheAdministratorsCatalogComesBeforeTheShippedOne) {
    fs::create_directories(bin());
    const fs::path ownCatalog = etc() / "sensors.toml";
    // The shipped copy is in the data folder, outside the programs' folder.
    EXPECT_EQ(shipped(Resource::catalog), (dir_ / "usr/share/orvex-smc/sensors.toml").lexically_normal());
    lay(shipped(Resource::catalog));
    lay(ownCatalog);

    EXPECT_EQ(locate(Resource::catalog, "", bin(), etc()).path, ownCatalog);
    fs::remove(ownCatalog);
    EXPECT_EQ(locate(Resource::catalog, "", bin(), etc()).path, shipped(Resource::catalog));
    fs::remove(shipped(Resource::catalog));
    Located none = locate(Resource::catalog, "", bin(), etc());
    EXPECT_TRUE(none.path.empty());
    EXPECT_EQ(none.error, "no sensor catalog found (looked in " + (bin() / "sensors.toml").string() + ", " +
                              ownCatalog.string() + ", " + shipped(Resource::catalog).string() + ")");
}

TEST_F(LocateTest, TheBuildTreesCopyAndTheCommandLineComeFirst) {
    const fs::path beside = bin() / "sensors.toml";
    lay(beside);
    lay(etc() / "sensors.toml");
    EXPECT_EQ(locate(Resource::catalog, "", bin(), etc()).path, beside);
    const fs::path given = dir_ / "given.toml";
    EXPECT_EQ(locate(Resource::catalog, given.string(), bin(), etc()).path, given);
}

TEST_F(LocateTest, TheBundleIsNeverTakenFromTheConfigurationFolder) {
    lay(etc() / "OrvexIntel.bundle");
    lay(shipped(Resource::bundle));
    EXPECT_EQ(shipped(Resource::bundle).parent_path().parent_path().parent_path(),
              (dir_ / "usr/lib").lexically_normal())
        << "the bundle sits in the multiarch library folder's orvex-smc/";
    EXPECT_EQ(locate(Resource::bundle, "", bin(), etc()).path, shipped(Resource::bundle));
}

}  // namespace
}  // namespace orvex::common
