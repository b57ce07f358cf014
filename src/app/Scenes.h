#pragma once

#include "screens/PhoneWindowViews.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tovrel {

class FarmClient;
namespace NavCommands {
class Actions;
}

// The secondary windows: the single "Wall Mode" window and one "Phone"
// window per device key. Asking again for an open one brings it forward.
class Scenes : public QObject {
    Q_OBJECT
public:
    explicit Scenes(FarmClient &farm, QObject *parent = nullptr);
    ~Scenes() override;

    // The View commands every window offers (they select a main window's
    // section or open the wall); none: the windows have no such keys.
    void setCommands(const NavCommands::Actions *commands) { m_commands = commands; }

    // What phone windows opened from now on embed; set before the first opens.
    void setPhoneWindowViews(PhoneWindowViews views) { m_phoneViews = std::move(views); }
    const PhoneWindowViews &phoneWindowViews() const { return m_phoneViews; }

    QWidget *openWall();
    QWidget *openPhone(const QString &deviceKey);

    QWidget *wallWindow() const;
    QWidget *phoneWindow(const QString &deviceKey) const;
    int openPhoneWindows() const;

Q_SIGNALS:
    // A new wall or phone window, just made and about to show.
    void windowOpened(QWidget *window);

private:
    FarmClient &m_farm;
    const NavCommands::Actions *m_commands = nullptr;
    PhoneWindowViews m_phoneViews;
    QPointer<QWidget> m_wall;
    QHash<QString, QPointer<QWidget>> m_phones;
};

} // namespace tovrel
