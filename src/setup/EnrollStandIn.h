#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tovrel {

class FarmClient;

// A small enrolment view for the wizard's stage 8 until the fleet page's own
// one is wired in: lists the phones attached to this machine and enrols the
// chosen one under an optional name.
class EnrollStandIn : public QWidget {
    Q_OBJECT
public:
    explicit EnrollStandIn(FarmClient &farm, QWidget *parent = nullptr);

private:
    void detect();
    void enroll();

    FarmClient &m_farm;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_detect = nullptr;
    QPushButton *m_enroll = nullptr;
    QLabel *m_result = nullptr;
};

} // namespace tovrel
