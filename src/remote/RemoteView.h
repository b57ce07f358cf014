#pragma once

#include "remote/RemotePorts.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovrel {

class RemoteCanvas;
class RemoteModel;
class RemotePhone;

// The "Remote" page: the user's organisations and their Macs on the left,
// the phones of the Mac connected last under it, and on the right the held
// phone's live screen with its control bar (release, home, four swipes,
// text), or a hint. Made anew each time the section is chosen: coming on
// screen reads the directory again, leaving gives the held phone back.
class RemoteView : public QWidget {
    Q_OBJECT
public:
    explicit RemoteView(RemotePorts ports, QWidget *parent = nullptr);
    ~RemoteView() override;

    RemoteModel &model() const { return *m_model; }
    // The canvas of the held phone; null while none is held.
    RemoteCanvas *canvas() const { return m_canvas; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildList();
    void syncRight();
    QWidget *controlBar();

    RemoteModel *m_model;
    QVBoxLayout *m_list;
    QWidget *m_right;
    QVBoxLayout *m_rightLayout;
    QLabel *m_hint;
    QWidget *m_held = nullptr;
    RemoteCanvas *m_canvas = nullptr;
    QLineEdit *m_text = nullptr;
    QPushButton *m_send = nullptr;
    std::shared_ptr<RemotePhone> m_shownPhone;
};

} // namespace tovrel
