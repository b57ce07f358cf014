#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovrel {

class Desktop;
class DangerNotice;
class PublishClient;
class SignInCardModel;

// The full-window sign-in card, shown while nobody is signed in: the wordmark,
// the card and a footer over the gridded backdrop. Everything shown comes from
// SignInCardModel. This platform has no browser sheet to close, so while the
// browser is out the card offers Cancel.
class SignInView : public QWidget {
    Q_OBJECT
public:
    SignInView(PublishClient &client, Desktop &desktop, QWidget *parent = nullptr);

    SignInCardModel &model() const { return *m_model; }

    // The grid's line positions along one side: 0, 32, 64, ... up to and
    // including `extent`.
    static QList<int> gridLines(int extent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    SignInCardModel *m_model;
    Desktop &m_desktop;
    QWidget *m_card;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_signIn;
    QPushButton *m_cancel;
    QLabel *m_dropped;
    QLabel *m_error;
    DangerNotice *m_errorNotice;
    QWidget *m_hairline;
    QWidget *m_signUpRow;
    QLabel *m_signUpPrompt;
    QPushButton *m_signUp;
    QLabel *m_footer;
};

} // namespace tovrel
