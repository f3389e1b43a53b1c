// The player: takes the launcher scene down the start-up road.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "apps/veldmark/Player.h"
#include "apps/veldmark/SdkDemo.h"
#include "platform/crashreport/CrashReport.h"

int main(int argc, char** argv) {
    const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "veldmark: %s\n%s", parsed.error.c_str(), PlayerUsage);
        return 2;
    }
    if (parsed.options.help || parsed.options.version) {
        std::fputs(parsed.options.help ? PlayerUsage : PlayerVersion, stdout);
        return 0;
    }
    try {
        return parsed.options.sdkDemo ? RunSdkDemo(parsed.options) : RunPlayer(parsed.options);
    } catch (...) {
        // The top level: reported (once the agreement enabled reporting) and
        // given a moment to reach the spool.
        const std::exception_ptr error = std::current_exception();
        CrashReport::Client::Instance().CaptureException(error);
        CrashReport::Client::Instance().Flush(std::chrono::seconds(2));
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            std::fprintf(stderr, "veldmark: %s\n", caught.what());
        } catch (...) {
            std::fprintf(stderr, "veldmark: unknown failure\n");
        }
        return 1;
    }
}
