// Exceptions that stay inside one operation: a failed COM call and a task failure. They are
// caught at the operation's boundary and turned into a status there.
#pragma once

#include <exception>
#include <string>

#include "common/status.h"

namespace orbhelm {

class ComError : public std::exception {
public:
    explicit ComError(HResult hr) : hr_(hr) {}
    HResult hr() const { return hr_; }
    const char* what() const noexcept override { return "COM call failed"; }

private:
    HResult hr_;
};

class TaskError : public std::exception {
public:
    explicit TaskError(std::u16string message) : message_(std::move(message)) {}
    const std::u16string& message() const { return message_; }
    const char* what() const noexcept override { return "task failed"; }

private:
    std::u16string message_;
};

}  // namespace orbhelm
