#pragma once
#include <stdexcept>
#include <string>

// The text of the std::runtime_error that fn throws, or "(no error)".
template <class Fn>
std::string ErrorText(Fn&& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}
