#pragma once

#include <QLabel>

namespace tovrel {

// The product's name as the sidebar shows it: "tovrel" in sans semibold,
// tracked tighter as it grows (size × −0.04).
class Wordmark : public QLabel {
    Q_OBJECT
public:
    explicit Wordmark(qreal size, QWidget *parent = nullptr);
};

} // namespace tovrel
