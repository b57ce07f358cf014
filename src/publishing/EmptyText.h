#pragma once

#include <QString>

namespace tovrel {

// What a publishing page's empty state says: its headline and explanation.
struct EmptyText {
    QString title;
    QString detail;
    bool operator==(const EmptyText &) const = default;
};

} // namespace tovrel
