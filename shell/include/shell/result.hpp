// Value-or-error results used at every boundary a page can reach.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

// Both constructors are implicit, so a function can return either a plain T or err("...")
// directly.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error e) : v_(std::move(e)) {}      // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Check ok() first: value() on an error, like error() on a value, throws
  // std::bad_variant_access.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// Success carries no data here, so a default-constructed result, as from return {}, means success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Call only when ok() is false, since reading the empty optional is undefined behaviour rather
  // than an exception.
  const std::string& error() const { return e_->message; }

 private:
  std::optional<Error> e_;
};

}  // namespace shell
