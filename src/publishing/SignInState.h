#pragma once

#include <QString>

namespace tovrel {

// Who is signed in: nobody, a user (with the e-mail the backend reports,
// possibly empty), or a browser sign-in under way.
class SignInState {
public:
    enum Kind { SignedOut, Working, SignedIn };

    static SignInState signedOut() { return SignInState(SignedOut, {}); }
    static SignInState working() { return SignInState(Working, {}); }
    static SignInState signedIn(QString email) { return SignInState(SignedIn, std::move(email)); }

    Kind kind() const { return m_kind; }
    bool isSignedIn() const { return m_kind == SignedIn; }
    bool isSignedOut() const { return m_kind == SignedOut; }
    bool isWorking() const { return m_kind == Working; }
    // Empty unless signed in.
    const QString &email() const { return m_email; }

    bool operator==(const SignInState &o) const { return m_kind == o.m_kind && m_email == o.m_email; }

private:
    SignInState(Kind kind, QString email) : m_kind(kind), m_email(std::move(email)) {}
    Kind m_kind;
    QString m_email;
};

} // namespace tovrel
