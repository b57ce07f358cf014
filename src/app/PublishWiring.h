#pragma once

#include "app/MainWindowWiring.h"

namespace tovrel {

class Desktop;
class PublishClient;
struct AppContext;

// The main window's wiring to the live publishing client.
namespace PublishWiring {

ContentModel::Session session(const PublishClient &publish);
MainWindowWiring make(const AppContext &context, Desktop &desktop);

} // namespace PublishWiring
} // namespace tovrel
