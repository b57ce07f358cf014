#pragma once

#include "screens/PhoneWindowViews.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tovrel {

class FarmClient;

// The secondary windows: the single "Wall Mode" window and one "Phone"
// window per device key. Asking again for an open one brings it forward.
class Scenes : public QObject {
    Q_OBJECT
public:
    explicit Scenes(FarmClient &farm, QObject *parent = nullptr);
    ~Scenes() override;

    // What phone windows opened from now on embed; stand-ins until set.
    void setPhoneWindowViews(PhoneWindowViews views) { m_phoneViews = std::move(views); }

    QWidget *openWall();
    QWidget *openPhone(const QString &deviceKey);

    QWidget *wallWindow() const { return m_wall; }
    QWidget *phoneWindow(const QString &deviceKey) const { return m_phones.value(deviceKey); }
    int openPhoneWindows() const;

private:
    FarmClient &m_farm;
    PhoneWindowViews m_phoneViews;
    QPointer<QWidget> m_wall;
    QHash<QString, QPointer<QWidget>> m_phones;
};

} // namespace tovrel
