// Every test executable starts with an empty scratch folder when ctest runs
// it: ctest names the folder in BEANPOD_TEST_SANDBOX (and points the settings
// file and data directories into it). Emptied here, by the test itself, so
// that a ctest starting beside another never deletes folders in use.

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

struct SandboxReset {
    SandboxReset() {
        const char* named = std::getenv("BEANPOD_TEST_SANDBOX");
        // Only a folder of the build tree's sandbox: never whatever a
        // variable left over in a shell happens to name.
        if (!named || std::string_view(named).find("/test-sandbox/") == std::string_view::npos)
            return;
        const std::filesystem::path home(named);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(home, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        std::filesystem::create_directories(home / "data", ignored);
        std::filesystem::create_directories(home / "config", ignored);
    }
};

const SandboxReset reset;

}  // namespace
