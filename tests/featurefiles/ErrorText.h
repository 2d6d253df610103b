#pragma once
#include <stdexcept>
#include <string>

#include <GenICam/GCException.h>

// The text of the std::runtime_error or engine exception that fn throws, or "(no error)".
template <class Fn>
std::string ErrorText(Fn&& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const GenICam::GenericException& e) {
        return e.what();
    }
    return "(no error)";
}
