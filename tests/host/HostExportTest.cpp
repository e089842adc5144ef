// Built twice: once with the executable's exports on (QUORVEL_EXPECT_EXPORTS=1), once without.
#include <filesystem>

#include <gtest/gtest.h>

#include "host/Host.h"

extern "C" __attribute__((visibility("default"), used)) int QuorvelProbeExport(int x) {
    return x + 1;
}

namespace {

TEST(HostExport, FindsOnlyWhatTheExecutableExports) {
    void* found = Host::FindHostExport("QuorvelProbeExport");
#if QUORVEL_EXPECT_EXPORTS
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(found)(41), 42);
#else
    EXPECT_EQ(found, nullptr);
#endif
    EXPECT_EQ(Host::FindHostExport("QuorvelNoSuchExport"), nullptr);
    EXPECT_EQ(Host::FindHostExport(nullptr), nullptr);
    // Defined in libc and libbstr, which are in the process but are not the executable.
    EXPECT_EQ(Host::FindHostExport("malloc"), nullptr);
    EXPECT_EQ(Host::FindHostExport("SysAllocString"), nullptr);
}

TEST(HostExport, ExecutablePathIsThisProgram) {
    const std::filesystem::path path = Host::ExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename().string().rfind("host_", 0), 0u) << path;
}

}  // namespace
