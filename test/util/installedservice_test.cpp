// The seam template: the default answers until something is installed, null puts it back, and a
// scoped install restores whatever was installed before it, also when scopes nest.
#include <gtest/gtest.h>

#include <string>

#include "util/installedservice.h"

namespace {

// A service whose base class gives the default answer itself; a subclass replaces it by overriding
// Name().
class CGreeter
{
public:
    virtual ~CGreeter() = default;
    virtual std::string Name() const { return "default"; }
};

class CNamedGreeter : public CGreeter
{
public:
    explicit CNamedGreeter(std::string strNameIn) : strName(std::move(strNameIn)) {}
    std::string Name() const override { return strName; }
    std::string strName;
};

// Both tests share the seam below, so each has to hand it back with nothing installed. The default
// object comes first because the seam is constructed from it.
CGreeter defaultGreeter;
CInstalledService<CGreeter> greeterSeam{defaultGreeter};

TEST(InstalledServiceTest, DefaultAnswersUntilInstalledAndNullPutsItBack)
{
    // Installed() is null while nothing is installed, whereas Get() still yields the default
    // object itself, as the address shows.
    EXPECT_EQ(greeterSeam.Installed(), nullptr);
    EXPECT_EQ(&greeterSeam.Get(), &defaultGreeter);
    CNamedGreeter first("first");
    greeterSeam.Install(&first);
    EXPECT_EQ(greeterSeam.Get().Name(), "first");
    EXPECT_EQ(greeterSeam.Installed(), &first);
    greeterSeam.Install(nullptr);
    EXPECT_EQ(greeterSeam.Get().Name(), "default");
    EXPECT_EQ(greeterSeam.Installed(), nullptr);
}

TEST(InstalledServiceTest, ScopedInstallsNestAndRestoreWhatWasThere)
{
    // Declared outside the scopes so that both greeters outlive their installation.
    CNamedGreeter outer("outer"), inner("inner");
    {
        const CScopedInstall<CGreeter> scopeOuter(greeterSeam, outer);
        EXPECT_EQ(greeterSeam.Get().Name(), "outer");
        {
            const CScopedInstall<CGreeter> scopeInner(greeterSeam, inner);
            EXPECT_EQ(greeterSeam.Get().Name(), "inner");
        }
        // The end of the inner scope brings back `outer`, not the default.
        EXPECT_EQ(greeterSeam.Get().Name(), "outer");
    }
    EXPECT_EQ(greeterSeam.Installed(), nullptr);
    EXPECT_EQ(greeterSeam.Get().Name(), "default");
}

}  // namespace
