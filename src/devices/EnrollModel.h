#pragma once

#include "farm/DetectedDevice.h"
#include "farm/EnrollResult.h"

#include <QColor>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

class FarmClient;
struct FixRunner;

// The enrolment sheet without widgets: finds the phones attached to this
// machine through the farm, enrols one under a typed name and model, and
// repairs the phone-detection tools when nothing is found.
//
// Scans may overlap (a rescan after an enrolment or a repair): only the
// newest scan's list applies, and "scanning" ends with it.
class EnrollModel : public QObject {
    Q_OBJECT
public:
    struct Ports {
        std::function<QString()> farmctlPath;
        std::function<bool(const QString &path)> fileExists;
        // Blocking: runs processes. Called off the main thread.
        std::function<QStringList(const QString &farmctlPath)> repair;
        static Ports live();
    };

    // What the sheet says when it lists no phone: no farm here, the farm
    // unreachable, the farm's answer could not be had (a refused or unreadable
    // reply), or the farm found none and the detection tools may need repair.
    enum class EmptyState { noFarm, disconnected, failed, repair };

    struct Note {
        QString text;
        QString symbol;
        QColor color;
        bool operator==(const Note &) const = default;
    };

    EnrollModel(FarmClient &farm, Ports ports, QObject *parent = nullptr);

    const QList<DetectedDevice> &detected() const { return m_detected; }
    bool isScanning() const { return m_scanning; }
    // Why the last scan brought no list; none when the farm answered with one.
    const std::optional<QString> &scanFailure() const { return m_scanFailure; }
    // Whether the failed scan's request was answered at all (a refusal, a
    // list that could not be read), rather than lost on the way.
    bool scanAnswered() const { return m_scanAnswered; }
    const std::optional<DetectedDevice> &selected() const { return m_selected; }
    const QString &name() const { return m_name; }
    const QString &model() const { return m_model; }
    void setName(const QString &name);
    void setModel(const QString &model);
    bool isWorking() const { return m_working; }
    const std::optional<EnrollResult> &result() const { return m_result; }
    bool isRepairing() const { return m_repairing; }
    const QStringList &repairLines() const { return m_repairLines; }
    EmptyState emptyState() const;

    QCoro::Task<void> scan();
    void select(const DetectedDevice &device);
    QCoro::Task<void> enroll();
    QCoro::Task<void> repairDetection();
    // Ends the appear-scan's effect: a scan still running when the sheet
    // closes writes nothing.
    void stop();

    // ---- what the sheet shows ----
    static bool isAndroid(const DetectedDevice &d);
    static bool onUSB(const DetectedDevice &d);
    static QString rowTitle(const DetectedDevice &d);
    // "iOS <version>" for an iPhone with a version.
    static std::optional<QString> versionText(const DetectedDevice &d);
    static QString rowSymbol(const DetectedDevice &d);
    static QString adbStateHint(const QString &state);
    // The hint under an Android phone not in the "device" state.
    static std::optional<QString> stateHint(const DetectedDevice &d);
    // "enrolled" or "enrolled · <name>".
    static QString enrolledText(const DetectedDevice &d);
    static QString formHeading(const DetectedDevice &d);
    static std::optional<Note> note(const DetectedDevice &d);
    // "Enroll device", "Enroll <name>", or the first 31 characters and "…"
    // for a name of 33 characters or more (whole characters, never split).
    static QString buttonLabel(const QString &name);
    static QString resultHeadline(const EnrollResult &r);
    // The result's look: ready only once the phone's WebDriverAgent answers
    // ("online"); a phone the farm took whose WebDriverAgent is not ready yet,
    // or that did not say, keeps the warning look until the operator has seen
    // to it ("enrolled", with the farm's sentence saying what follows).
    static QColor resultColor(const EnrollResult &r);
    static QString resultSymbol(const EnrollResult &r);
    static QColor connectionColor(const QString &connection);

    // The detection repair as the live port runs it: the doctor of the farm's
    // control script as probe, go-ios and adb as targets.
    static QStringList repairLines(const QString &farmctlPath, const QProcessEnvironment &environment,
                                   const QString &home, const FixRunner &runner);

Q_SIGNALS:
    void changed();

private:
    FarmClient &m_farm;
    Ports m_ports;
    QList<DetectedDevice> m_detected;
    std::optional<QString> m_scanFailure;
    bool m_scanAnswered = false;
    bool m_scanning = true;
    quint64 m_scanGeneration = 0;
    std::optional<DetectedDevice> m_selected;
    QString m_name;
    QString m_model;
    bool m_working = false;
    std::optional<EnrollResult> m_result;
    bool m_repairing = false;
    QStringList m_repairLines;
};

} // namespace tovrel
