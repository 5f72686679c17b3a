// Errors as values. An Error carries the user message, an optional short status code and the
// error it wraps. Wrapping as "path：cause" keeps the cause reachable through cause().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvel {

class Error {
 public:
  // A plain error with its user message.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error that carries a status code beside its message (the monitor reports the code).
  static Error coded(std::string code, std::string message);

  // "prefix：cause" — the cause keeps its own code and stays findable.
  static Error wrap(std::string_view prefix, Error cause);

  // Same as wrap, with an ASCII ": " separator, for system errors ("open PATH: reason").
  static Error context(std::string_view prefix, Error cause);

  // An operating-system error.
  static Error system(std::string message);
  // An operating-system error that says the file or a folder on its way does not exist
  // (notFound() is true).
  static Error systemNotFound(std::string message);

  const std::string& message() const { return message_; }
  const std::string& code() const { return code_; }
  const Error* cause() const { return cause_.get(); }
  bool notFound() const { return notFound_; }

  // The first error in the chain (this one included) that carries a status code, or null.
  const Error* findCoded() const;

 private:
  // "prefix", the separator, then the cause's message; the cause stays reachable.
  static Error joined(std::string_view prefix, std::string_view separator, Error cause);

  std::string message_;
  std::string code_;
  bool notFound_ = false;
  std::shared_ptr<const Error> cause_;
};

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error, for operations that give nothing else. Success is said one way,
// `return success();` (the constructor is explicit, so `return {};` does not compile), and an
// error is passed on one way, `return x.error();`, whatever x is.
class [[nodiscard]] Status {
 public:
  explicit Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  template <class T>
  Status(const Result<T>& r) {
    if (!r.ok()) error_ = r.error();
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline Status success() { return Status(); }

}  // namespace orvel
