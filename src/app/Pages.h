#pragma once

#include "app/AppSection.h"

class QWidget;

namespace tovrel {

struct AppContext;

namespace Pages {

// The page of one section, new each time.
QWidget *build(AppSection section, const AppContext &context);

} // namespace Pages
} // namespace tovrel
