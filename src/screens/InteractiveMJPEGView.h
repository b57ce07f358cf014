#pragma once

#include "farm/DeviceInfo.h"
#include "screens/InteractiveScreenModel.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovrel {

class MJPEGStreamRegistry;
class MJPEGView;
class PointerCatcher;

// The live screen of one phone that the operator drives: one click takes the
// control lease, then clicks, drags, scrolls and pinches over the screen and
// the keys, swipes and text field of the control bar go to the phone.
// Embedded by the phone window and the detail pane, one instance per phone
// key; setDevice() hands it every poll of the same phone.
class InteractiveMJPEGView : public QWidget {
    Q_OBJECT
public:
    InteractiveMJPEGView(const DeviceInfo &device, InteractiveScreenModel::Ports ports, QWidget *parent = nullptr);
    // With an explicit stream registry (tests).
    InteractiveMJPEGView(const DeviceInfo &device, InteractiveScreenModel::Ports ports,
                         MJPEGStreamRegistry &registry, QWidget *parent = nullptr);
    ~InteractiveMJPEGView() override;

    void setDevice(const DeviceInfo &device);
    // Draws the whole screen without colour (a quarantined phone).
    void setGrayscale(bool grey);

    InteractiveScreenModel *model() const { return m_model; }
    MJPEGView *streamView() const { return m_stream; }
    // The area over the phone's picture: the claim button while free, the
    // pointer catcher while held.
    QWidget *screenArea() const { return m_area; }
    QPushButton *claimButton() const { return m_claim; }
    PointerCatcher *pointerCatcher() const { return m_catcher; }
    QPushButton *takeControlButton() const { return m_take; }
    // Why "Take control" could not be asked for; hidden while there is nothing to say.
    QLabel *claimFailureLine() const { return m_claimFailure; }
    QPushButton *releaseButton() const { return m_release; }
    QLineEdit *typingField() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QList<QPushButton *> keyButtons() const { return m_keys; }
    // The texts over the screen, empty when not shown.
    QString agentChipText() const;
    QString hoverHintText() const;
    QWidget *hoverHint() const { return m_hintWidget; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Ring;

    void build(MJPEGStreamRegistry &registry);
    QWidget *buildControlBar();
    void render();
    void placeOverlays();
    // Puts the hover hint inside `content` where it covers nothing to read.
    void placeHint(const QRect &content);
    void followFrame();
    void fitGestureRow();
    void sendTyping();

    InteractiveScreenModel *m_model;
    MJPEGView *m_stream = nullptr;
    QMetaObject::Connection m_overlayWatch;
    QWidget *m_area = nullptr;
    QPushButton *m_claim = nullptr;
    PointerCatcher *m_catcher = nullptr;
    Ring *m_ring = nullptr;
    QWidget *m_chipWidget = nullptr;
    QWidget *m_hintWidget = nullptr;
    QRect m_placedContent; // where placeOverlays last put the overlays
    QPushButton *m_take = nullptr;
    QLabel *m_claimFailure = nullptr;
    QPushButton *m_release = nullptr;
    QWidget *m_keyRow = nullptr;
    QList<QPushButton *> m_keys;
    QWidget *m_typingRow = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_send = nullptr;
    QWidget *m_bar = nullptr;
    bool m_onScreen = false; // appeared and not left since
    bool m_hovering = false;
    bool m_hintOnFrame = false; // the hint was last placed over a frame
    qint64 m_hintFrameAt = 0;   // the arrival of that frame
    bool m_labelled = true;
    int m_labelledWidth = 0; // the take-control button with its words; 0 until measured
};

} // namespace tovrel
