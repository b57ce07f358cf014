#pragma once

#include "WDASetupModel.h"
#include "design/BoundedLineEdit.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovrel {

class FarmClient;

// The WebDriverAgent setup sheet: "Check this Mac", "Build & sign the runner"
// and "Bring the phone up", each a card with its button and the answer of its
// run. 620 by 660 wherever it is shown, embedded or in WDASetupDialog; "Done"
// calls the dismiss it was given. It asks the farm for attached phones when
// it first comes on screen.
class WDASetupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 660;

    WDASetupView(FarmClient &farm, std::function<void()> dismiss, QWidget *parent = nullptr);
    WDASetupView(WDASetupModel::Ports ports, QWidget *parent = nullptr);

    WDASetupModel &model() const { return *m_model; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *buildButton() const { return m_build; }
    QPushButton *bringUpButton() const { return m_bringUp; }
    QComboBox *phonePicker() const { return m_picker; }
    QLineEdit *udidField() const { return m_udid; }
    QLineEdit *bundleField() const { return m_bundle; }
    QLabel *bringUpHint() const { return m_hint; }
    // Where each step shows its answer: host rows, a banner or the raw block
    // (object names "hostRow", "sourceLabel", "outcomeBanner", "rawBlock").
    QWidget *macResult() const { return m_macResult; }
    QWidget *buildResult() const { return m_buildResult; }
    QWidget *bringupResult() const { return m_bringupResult; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void syncPicker();
    void showMac();
    void showBuild();
    void showBringup();

    WDASetupModel *m_model;
    QPushButton *m_done;
    QPushButton *m_check;
    QPushButton *m_build;
    QPushButton *m_bringUp;
    QComboBox *m_picker;
    BoundedLineEdit *m_udid;
    BoundedLineEdit *m_bundle;
    QLabel *m_hint;
    QWidget *m_macResult;
    QWidget *m_buildResult;
    QWidget *m_bringupResult;
    bool m_phonesAsked = false;

    // What each result area shows now, so that a change elsewhere (typing a
    // UDID) does not rebuild it and lose a selection.
    std::optional<WDASetupReport> m_shownReport;
    std::optional<QString> m_shownMacRaw;
    std::optional<WDASetupReport::BuildResult> m_shownBuild;
    std::optional<QString> m_shownBuildRaw;
    std::optional<WDASetupReport::DeviceResult> m_shownBringup;
    std::optional<QString> m_shownBringupRaw;
    QList<WDASetupModel::PhoneRow> m_shownRows;
};

// The sheet in a window of its own over `parent`: the application's chrome
// and quiet buttons, Return presses "Done", and "Done" closes it.
class WDASetupDialog : public QDialog {
    Q_OBJECT
public:
    WDASetupDialog(FarmClient &farm, QWidget *parent = nullptr);
    WDASetupDialog(WDASetupModel::Ports ports, QWidget *parent = nullptr);

    WDASetupView *view() const { return m_view; }

private:
    WDASetupView *m_view;
};

} // namespace tovrel
