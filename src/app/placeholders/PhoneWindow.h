#pragma once

#include <QString>
#include <QWidget>

namespace tovrel {

class FarmClient;

// The root of one phone's window. For now it names the phone; the stream,
// drawers and controls replace it.
class PhoneWindow : public QWidget {
    Q_OBJECT
public:
    PhoneWindow(QString deviceKey, FarmClient &farm, QWidget *parent = nullptr);

    const QString &deviceKey() const { return m_deviceKey; }

private:
    QString m_deviceKey;
    FarmClient &m_farm;
};

} // namespace tovrel
