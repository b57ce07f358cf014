#pragma once

namespace tovrel {

class Desktop;
class FarmClient;
class Preferences;
class PublishClient;

// What every publishing page reads from its surroundings: the shared
// publishing client, the user's preferences ("publishAPIBase"), the desktop
// for the sign-in card's links, and the farm client for the compose form.
// All outlive the pages.
struct PublishPageContext {
    PublishClient *publish = nullptr;
    Preferences *preferences = nullptr;
    Desktop *desktop = nullptr;
    FarmClient *farm = nullptr;

    bool complete() const { return publish && preferences && desktop; }
};

} // namespace tovrel
