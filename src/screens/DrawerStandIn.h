#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tovrel {

// Holds a drawer's place until the panel it names is built: the drawer's
// title, the phone it is for and one line of what it knows.
class DrawerStandIn : public QWidget {
    Q_OBJECT
public:
    DrawerStandIn(const QString &symbol, const QString &title, const QString &subject, QWidget *parent = nullptr);

    void setDetail(const QString &detail);
    QString title() const;
    QString detail() const;

private:
    QLabel *m_title;
    QLabel *m_detail;
};

} // namespace tovrel
