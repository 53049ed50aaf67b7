#pragma once
// Expected failures travel as values: a Result holds either a value or an Error with a
// ready-to-show message. Nothing in the core throws across a folder boundary.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace murmurly {

struct Error {
    std::string message;
};

template <class T>
class Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(data_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> data_;
};

// Success without a value.
struct Ok {};
using Status = Result<Ok>;

}  // namespace murmurly
