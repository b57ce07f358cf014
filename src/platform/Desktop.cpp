#include "Desktop.h"

#include <QDesktopServices>

namespace tovrel {

bool LiveDesktop::openUrl(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

} // namespace tovrel
