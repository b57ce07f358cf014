#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tovrel {

// A failure as the user reads it: one whole sentence, plus where it came from
// (a domain such as "FarmAPI" and a code such as an HTTP status) for callers
// that branch on it.
struct Error {
    QString message;
    QString domain;
    int code = 0;

    Error() = default;
    explicit Error(QString msg, QString dom = {}, int c = 0)
        : message(std::move(msg)), domain(std::move(dom)), code(c) {}

    bool operator==(const Error &o) const {
        return message == o.message && domain == o.domain && code == o.code;
    }
};

// A value or an Error. Operations whose outcome the user must read return one
// of these instead of throwing.
template <typename T>
class Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_v); }
    const T &value() const & { return std::get<0>(m_v); }
    T &&value() && { return std::get<0>(std::move(m_v)); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_v) : std::move(fallback); }

    const Error &error() const { return std::get<1>(m_v); }
    QString message() const { return ok() ? QString() : error().message; }

    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

private:
    std::variant<T, Error> m_v;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }
    QString message() const { return ok() ? QString() : m_error->message; }

private:
    std::optional<Error> m_error;
};

using Status = Result<void>;

} // namespace tovrel
