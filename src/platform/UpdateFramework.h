#pragma once

#include <memory>

namespace tovrel {

// The app-update framework as the update bridge uses it: a standard updater
// controller, created with its updater started and no delegates, whose
// updater runs a check the user asked for and shows the framework's own
// windows. The framework reads its feed and public key from the bundle.
class UpdateFramework {
public:
    class Controller {
    public:
        virtual ~Controller() = default;
        virtual void checkForUpdates() = 0;
    };

    virtual ~UpdateFramework() = default;
    virtual std::unique_ptr<Controller> makeController(bool startingUpdater) = 0;

    // No app-update framework is available on this system: its controller
    // only logs that a check was asked for.
    static UpdateFramework &unconfigured();
};

// Test double: counts controllers and checks.
class CountingUpdateFramework final : public UpdateFramework {
public:
    std::unique_ptr<Controller> makeController(bool startingUpdater) override {
        ++controllers;
        started = startingUpdater;
        struct Counting final : Controller {
            explicit Counting(int &checks) : m_checks(checks) {}
            void checkForUpdates() override { ++m_checks; }
            int &m_checks;
        };
        return std::make_unique<Counting>(checks);
    }
    int controllers = 0;
    int checks = 0;
    bool started = false;
};

} // namespace tovrel
