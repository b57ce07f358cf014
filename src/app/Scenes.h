#pragma once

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

    QWidget *openWall();
    QWidget *openPhone(const QString &deviceKey);

    QWidget *wallWindow() const { return m_wall; }
    QWidget *phoneWindow(const QString &deviceKey) const { return m_phones.value(deviceKey); }
    int openPhoneWindows() const;

private:
    FarmClient &m_farm;
    QPointer<QWidget> m_wall;
    QHash<QString, QPointer<QWidget>> m_phones;
};

} // namespace tovrel
