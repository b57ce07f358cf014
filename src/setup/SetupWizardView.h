#pragma once

#include "setup/SetupWizardModel.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovrel {

class Desktop;
class FarmClient;
class PublishClient;

// What the sheet is opened with.
struct SetupWizardContext {
    FarmClient *farm = nullptr;       // for the views stages 8 and 9 embed
    PublishClient *publish = nullptr; // session, API base, stage 3's section
    Desktop *desktop = nullptr;       // stage 3's links; none: the live desktop
    // Stage 8's enrolment view; none: the fleet page's, on the installed farm.
    std::function<QWidget *(FarmClient &farm, QWidget *parent)> enrollView;
};

// The "Set up this Mac" sheet: a header with "Done", the "Where setup
// stands" strip and ten stage cards, all live at once, drawn from a
// SetupWizardModel. Closing the sheet drops its state; jobs still running
// finish on their own.
class SetupWizardView : public QDialog {
    Q_OBJECT
public:
    SetupWizardView(std::shared_ptr<SetupWizardModel> model, const SetupWizardContext &context,
                    QWidget *parent = nullptr);
    ~SetupWizardView() override;

    SetupWizardModel &model() const { return *m_model; }
    // The stage card with this number (1 to 10).
    QWidget *card(int number) const;
    QWidget *strip() const { return m_strip; }
    // Scrolls the column so the card is in view (for screenshots).
    void scrollToCard(int number);

protected:
    // The strip reads disk and session afresh whenever the sheet comes back
    // to the front: another window may have changed either meanwhile.
    void changeEvent(QEvent *event) override;
    // Return is "Done" only outside a field that takes typed text.
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Parts;
    void redraw();

    std::shared_ptr<SetupWizardModel> m_model;
    SetupWizardContext m_context;
    QWidget *m_strip = nullptr;
    std::unique_ptr<Parts> m_parts;
};

namespace SetupWizard {

// Opens the sheet over `parent`, modal, with live ports; it deletes itself
// when closed. The Settings page's "Set up this Mac…" button calls this.
SetupWizardView *open(QWidget *parent, const SetupWizardContext &context);

} // namespace SetupWizard

} // namespace tovrel
