#include "UpdateFramework.h"

#include <QLoggingCategory>

namespace tovrel {

namespace {

Q_LOGGING_CATEGORY(frameworkLog, "io.quorvane.kestrelgrove.updater")

class Unconfigured final : public UpdateFramework {
public:
    std::unique_ptr<Controller> makeController(bool) override {
        struct Quiet final : Controller {
            void checkForUpdates() override {
                qCWarning(frameworkLog) << "no app-update framework on this system: install the download by hand";
            }
        };
        return std::make_unique<Quiet>();
    }
};

} // namespace

UpdateFramework &UpdateFramework::unconfigured() {
    // Built on the first call and shared by all callers, who must not delete it.
    static Unconfigured framework;
    return framework;
}

} // namespace tovrel
