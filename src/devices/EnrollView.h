#pragma once

#include "design/BoundedLineEdit.h"
#include "devices/EnrollModel.h"
#include "farmviews/DisconnectedBanner.h"
#include "farmservice/WDASetupView.h"

#include <QDialog>
#include <QScrollArea>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovrel {

class FarmClient;
class SmallSpinner;
class WDASetupDialog;
class WholeText;
class WrapLabel;

// "Add device": the phones attached to this machine, a form to enrol one,
// the farm's answer; when nothing is found, what to do and a repair of the
// phone-detection tools. A plain widget with a dismiss callback, so the setup
// wizard can embed it as well as the fleet page's sheet.
class EnrollView : public QWidget {
    Q_OBJECT
public:
    EnrollView(FarmClient &farm, EnrollModel::Ports ports, DisconnectedBanner::Ports bannerPorts,
               std::function<void()> dismiss, QWidget *parent = nullptr);
    ~EnrollView() override;

    EnrollModel *model() const { return m_model; }
    QPushButton *rescanButton() const { return m_rescan; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *wdaSetupButton() const { return m_wdaSetup; }
    QPushButton *repairButton() const { return m_repair; }
    QPushButton *enrollButton() const { return m_enroll; }
    // The enrol button's label while the farm enrols the phone.
    SmallSpinner *enrollSpinner() const { return m_enrollSpinner; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *modelField() const { return m_modelField; }
    QWidget *form() const { return m_form; }
    QWidget *resultBanner() const { return m_resultBox; }
    QWidget *currentMain() const;
    QWidget *listPage() const { return m_list; }
    QWidget *emptyPage() const { return m_empty; }
    QWidget *scanningPage() const { return m_scanningPage; }
    // The texts shown now in the row of a phone (title, hints, udid, state),
    // the form's note and the result banner; for tests and accessibility.
    QStringList rowTexts(const QString &udid) const;
    QPushButton *rowEnrollButton(const QString &udid) const;
    QString noteText() const;
    QString resultText() const;
    QStringList repairTexts() const;
    QString emptyFootText() const;
    // The empty page's headline, its sentence and, after a failed scan, why.
    QStringList emptyTexts() const;
    DisconnectedBanner *emptyBanner() const { return m_emptyBanner; }
    WDASetupDialog *wdaSetup() const { return m_wdaSheet; }

    void openWDASetup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void renderList();
    void renderForm();
    void renderEmpty();
    void renderResult();

    FarmClient &m_farm;
    EnrollModel *m_model;
    std::function<void()> m_dismiss;
    bool m_scannedOnce = false;

    QPushButton *m_wdaSetup;
    QPushButton *m_rescan;
    QPushButton *m_done;
    QStackedWidget *m_main;
    QWidget *m_scanningPage;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyBody;
    WrapLabel *m_emptyReason;
    QLabel *m_emptyFoot;
    DisconnectedBanner *m_emptyBanner;
    QPushButton *m_repair;
    QVBoxLayout *m_repairLines;
    QScrollArea *m_list;
    QList<DetectedDevice> m_shownList;
    std::optional<QString> m_shownSelection;
    QWidget *m_formRule;
    QWidget *m_form;
    QLabel *m_formHeading;
    BoundedLineEdit *m_name;
    BoundedLineEdit *m_modelField;
    QWidget *m_note;
    QLabel *m_noteIcon;
    QLabel *m_noteText;
    QPushButton *m_enroll;
    SmallSpinner *m_enrollSpinner;
    QWidget *m_resultRule;
    QWidget *m_resultBox;
    QLabel *m_resultIcon;
    QLabel *m_resultHeadline;
    WholeText *m_resultMessage;
    QPointer<WDASetupDialog> m_wdaSheet;
};

// The enrolment view as a sheet: fixed 560 by 620, window-modal.
class EnrollDialog : public QDialog {
    Q_OBJECT
public:
    EnrollDialog(FarmClient &farm, EnrollModel::Ports ports, DisconnectedBanner::Ports bannerPorts,
                 QWidget *parent = nullptr);
    EnrollView *view() const { return m_view; }

private:
    EnrollView *m_view;
};

} // namespace tovrel
