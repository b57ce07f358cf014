#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel {

class PublishClient;

// What the sign-in card shows, derived from the publishing client's state,
// last error and dropped legacy host. No state of its own.
class SignInCardModel : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        idle,    // the sign-in button is offered
        waiting, // a browser sign-in runs: the button is disabled, Cancel is offered
        error,   // idle, with an error notice
    };

    explicit SignInCardModel(PublishClient &client, QObject *parent = nullptr);

    Phase phase() const;
    // False when the build (or the environment) names no portal: then there
    // is no host to name, nothing to sign up at, and signing in can only
    // report the missing project.
    bool hasPortal() const;

    QString title() const;
    QString description() const;
    QString buttonLabel() const;
    bool buttonEnabled() const;
    bool showsProgress() const;
    bool canCancel() const;
    QString cancelLabel() const;
    std::optional<QString> droppedNotice() const;
    std::optional<QString> errorText() const;
    QString signUpPrompt() const;
    QString signUpLabel() const;
    QUrl signUpUrl() const;
    QString footer() const;

    // The button's action; does nothing while it is disabled.
    void signIn();
    // Ends the wait for the browser as a cancelled sign-in.
    void cancel();

Q_SIGNALS:
    void changed();

private:
    PublishClient &m_client;
};

} // namespace tovrel
