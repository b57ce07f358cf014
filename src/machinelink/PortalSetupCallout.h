#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace tovrel {

// The fleet page's banner while the farm's portal has no owner: the portal is
// down until its operator allowlist exists, and the section "Portal (owner
// setup)" in Settings is where that is done. It only informs: no button, no
// click. A page shows it at the top of its content, with 20 points of room
// on the leading, trailing and top edges, while ownerSetupNeeded() holds.
class PortalSetupCallout : public QWidget {
    Q_OBJECT
public:
    // The farm's control script; the banner's hint shows only while it exists.
    using FarmctlPath = std::function<QString()>;

    explicit PortalSetupCallout(QWidget *parent = nullptr);
    explicit PortalSetupCallout(FarmctlPath farmctl, QWidget *parent = nullptr);

    // The owner-setup check of the fleet page: a farm control script exists
    // at the path, and the support root two levels above it has no allowlist.
    static bool ownerSetupNeeded(const QString &farmctlPath);
    // The same for the control script the application runs.
    static bool ownerSetupNeeded();
    // The control script the application runs.
    static QString liveFarmctl();

    // Looks at the disk again.
    void refresh();
    bool showsHint() const;

    static inline const QString headline = QStringLiteral("The portal is down until the owner sets it up");
    static inline const QString explanation = QStringLiteral(
        "The farm's gate refuses to serve it without an operator allowlist. That is deliberate: nobody you did not "
        "put on the list can reach the phones through it. Set up the owner account in Settings.");
    static inline const QString hint = QStringLiteral("Settings \u2192 Portal (owner setup)");

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    FarmctlPath m_farmctl;
    QLabel *m_hint = nullptr;
};

} // namespace tovrel
