#include "app/Scenes.h"

#include "app/NavCommands.h"
#include "app/WindowForward.h"
#include "design/Chrome.h"
#include "design/ScreenFit.h"
#include "design/WindowScrollArea.h"
#include "screens/PhoneWindow.h"
#include "screens/WallView.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tovrel {

namespace {

// A top-level window around `root`: dark chrome, quiet pills, the View
// commands' keys, gone when closed; at `size` where the screen has room for
// it. Quit and Close come with every window of the application (WindowKeys).
QWidget *sceneWindow(QWidget *root, const QString &title, QSize size, const NavCommands::Actions *commands) {
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WindowScrollArea(root, window));
    Theme::tovrelChrome(window);
    Theme::pills(window);
    ScreenFit::resize(window, size);
    if (commands)
        commands->attach(window);
    return window;
}

} // namespace

Scenes::Scenes(FarmClient &farm, QObject *parent) : QObject(parent), m_farm(farm) {}

Scenes::~Scenes() {
    delete m_wall;
    for (const auto &w : std::as_const(m_phones))
        delete w;
}

QWidget *Scenes::openWall() {
    if (!m_wall) {
        auto *view = new WallView(m_farm, WallView::GridColumn{});
        // At least one column of the narrowest tiles with their name plates.
        view->setMinimumSize(260, 480);
        m_wall = sceneWindow(view, QStringLiteral("Wall Mode"), WallView::openingSize, m_commands);
        Q_EMIT windowOpened(m_wall);
    }
    WindowForward::bring(m_wall);
    return m_wall;
}

QWidget *Scenes::openPhone(const QString &deviceKey) {
    QPointer<QWidget> &slot = m_phones[deviceKey];
    if (!slot) {
        // Without a device key the window shows nothing. A phone window sets
        // no fixed minimum: its content's own (the header, the screen and
        // the open drawer, never less than 420 by 640) holds the window, so
        // opening a drawer widens a narrow window instead of squeezing it.
        QWidget *root = nullptr;
        if (deviceKey.isEmpty()) {
            root = new QWidget;
            root->setMinimumSize(PhoneWindow::leastSize);
        } else {
            root = new PhoneWindow(deviceKey, m_farm, m_phoneViews);
        }
        slot = sceneWindow(root, QStringLiteral("Phone"), PhoneWindow::openingSize, m_commands);
        Q_EMIT windowOpened(slot);
    }
    WindowForward::bring(slot);
    return slot;
}

QWidget *Scenes::wallWindow() const {
    return m_wall;
}

QWidget *Scenes::phoneWindow(const QString &deviceKey) const {
    return m_phones.value(deviceKey);
}

int Scenes::openPhoneWindows() const {
    int n = 0;
    for (const auto &w : m_phones)
        n += w ? 1 : 0;
    return n;
}

} // namespace tovrel
