#pragma once
#include <QString>
#include <exception>

// The silent abort: unwinds the current event's handling without a word.
struct SilentAbort {};

// The general error class; every error the operator may see is one.
class AppError : public std::exception {
  public:
    explicit AppError(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "acerto error"; }

  private:
    QString m_message;
};

// Errors of the database layer (connecting, running statements, binding fields).
class DatabaseError : public AppError {
  public:
    explicit DatabaseError(QString message, unsigned serverErrno = 0)
        : AppError(std::move(message)), m_errno(serverErrno) {}
    unsigned serverErrno() const { return m_errno; }

  private:
    unsigned m_errno;
};

// Text that is not a number where one is needed.
class ConvertError : public AppError {
  public:
    using AppError::AppError;
};
