#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QProgressBar;

namespace tovrel {

class Desktop;
class PublishClient;
class SignInCardModel;

// The full-window sign-in card, shown while nobody is signed in. Plain
// widgets over SignInCardModel; everything shown comes from the model.
class SignInView : public QWidget {
    Q_OBJECT
public:
    SignInView(PublishClient &client, Desktop &desktop, QWidget *parent = nullptr);

    SignInCardModel &model() const { return *m_model; }

private:
    void refresh();

    SignInCardModel *m_model;
    Desktop &m_desktop;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_signIn;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QLabel *m_dropped;
    QLabel *m_error;
    QLabel *m_signUpPrompt;
    QPushButton *m_signUp;
    QLabel *m_footer;
};

} // namespace tovrel
