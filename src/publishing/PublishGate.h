#pragma once

#include "publishing/PublishPageContext.h"
#include "publishing/SignInState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QStackedWidget;

namespace tovrel {

class PublishClient;
class PublishEmpty;

// The frame around every publishing page. It shows one of four faces: "Not
// connected" while the build has no backend project, the sign-in card while
// nobody is signed in, a loading column during the first read, and otherwise
// the page's own content. Only the first read: the poll's later reads of an
// organisation with nothing in it yet must not take the page away from the
// operator every few seconds (and show it again from its start). While it is
// on screen it counts as a viewer of the client's 5-second poll, and each
// time it comes on screen it applies the stored publishing API base and
// restores the stored sign-in.
class PublishGate : public QWidget {
    Q_OBJECT
public:
    enum class Face { notConnected, signIn, loading, content };

    // What the rule reads of the client.
    struct Inputs {
        bool hasClient = false;
        SignInState state = SignInState::signedOut();
        bool isLoading = false;
        // No read has ended since the sign-in: empty lists are not known
        // to be empty yet.
        bool firstRead = true;
        bool accountsEmpty = true;
        bool jobsEmpty = true;
        bool queueEmpty = true;
    };
    static Inputs inputsOf(const PublishClient &client);
    // The face for those values: the rules in order, the first that holds.
    static Face face(const Inputs &inputs);
    // The "Not connected" explanation, naming the portal's host.
    static QString notConnectedDetail();

    static constexpr double pollSeconds = 5.0;
    static inline const QString publishAPIBaseKey = QStringLiteral("publishAPIBase");

    // Takes ownership of `content`.
    PublishGate(const QString &title, QWidget *content, const PublishPageContext &context, QWidget *parent = nullptr);
    ~PublishGate() override;

    QString title() const { return m_title; }
    Face currentFace() const { return m_face; }
    QWidget *content() const { return m_content; }
    QWidget *currentWidget() const;
    // Whether this gate holds one viewer registration of the poll now.
    bool registered() const { return m_registered; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();
    void appear();
    void leave();
    QCoro::Task<void> appearance(quint64 number);

    QString m_title;
    PublishPageContext m_context;
    QPointer<PublishClient> m_client;
    QStackedWidget *m_stack;
    PublishEmpty *m_notConnected = nullptr;
    QWidget *m_signIn = nullptr;
    QWidget *m_loading;
    QWidget *m_content;
    Face m_face = Face::content;
    bool m_registered = false;
    // Moves on every appearance and disappearance: an appearance task that
    // finds it moved was overtaken and does nothing more.
    quint64 m_appearances = 0;
};

} // namespace tovrel
