/*
 * Builds the text of internal exceptions and translates them into the public exception type. The
 * text is composed when what() is called, from the stored description, function and line and the
 * process-wide text mode. RethrowAsNimbraException picks the public code by the type of the
 * exception being handled and passes on its what() text, so the mode in force at that moment
 * shapes the public message.
 */
#include "QnException.h"

#include <atomic>

#include "Helper.h"

namespace {

// Relaxed access is enough: the value stands alone and no other data is published through it.
std::atomic<int> g_nExceptionTextMode{0};

[[noreturn]] void ThrowPublic(int nCode, const char* szText) {
  throw CNimbraException(nCode, VexaCPP::qnstring(szText));
}

}  // namespace

void SetExceptionTextMode(int nMode) { g_nExceptionTextMode.store(nMode, std::memory_order_relaxed); }

int GetExceptionTextMode() { return g_nExceptionTextMode.load(std::memory_order_relaxed); }

CQnException::CQnException(const std::string& strDescription, const std::string& strSourceFile,
                           int nLine, const std::string& strFunction)
    : std::runtime_error(strDescription),
      m_strDescription(strDescription),
      m_strSourceFile(strSourceFile),
      m_nLine(nLine),
      m_strFunction(strFunction) {}

const char* CQnException::what() const noexcept {
  try {
    if (GetExceptionTextMode() == 2)
      m_strWhat = FormatString("{%s:line[%d]}{%s}", m_strFunction.c_str(), m_nLine,
                               m_strDescription.c_str());
    else
      m_strWhat = FormatString("{%s}", m_strDescription.c_str());
  } catch (...) {
    // Formatting can throw but what() is noexcept, so an escaping exception would end the process.
    return std::runtime_error::what();  // out of memory: the bare description
  }
  return m_strWhat.c_str();
}

void RethrowAsNimbraException() {
  try {
    // Rethrows the current exception just to sort it by type; with none being handled, this calls
    // std::terminate. What a handler below throws leaves the function and is not caught by its
    // sibling handlers.
    throw;
  } catch (const CUnexpectedError& e) {
    ThrowPublic(e.GetErrorCode(), e.what());
  } catch (const CNotFoundTLError& e) {
    ThrowPublic(-2, e.what());
  } catch (const CNotFoundDeviceError& e) {
    ThrowPublic(-3, e.what());
  } catch (const CDeviceOfflineError& e) {
    ThrowPublic(-4, e.what());
  } catch (const CInvalidParameterError& e) {
    ThrowPublic(-5, e.what());
  } catch (const CNeedMoreBufferError& e) {
    ThrowPublic(-9, e.what());
  } catch (const CInvalidHandleError& e) {
    ThrowPublic(-6, e.what());
  } catch (const CErrorTypeError& e) {
    ThrowPublic(-10, e.what());
  } catch (const COutOfRangeError& e) {
    ThrowPublic(-11, e.what());
  } catch (const CInvalidAccessError& e) {
    ThrowPublic(-8, e.what());
  } catch (const CNotImplementedError& e) {
    ThrowPublic(-12, e.what());
  } catch (const CInvalidCallError& e) {
    ThrowPublic(-7, e.what());
  } catch (const CNotInitApiError& e) {
    ThrowPublic(-13, e.what());
  } catch (const CTimeoutError& e) {
    ThrowPublic(-14, e.what());
  } catch (const CNimbraException& e) {
    // Must stand before the std::exception handler: CNimbraException derives from
    // std::runtime_error, and its own code would otherwise be replaced by -1.
    ThrowPublic(e.GetErrorCode(), e.what());
  } catch (const std::exception& e) {
    // Also receives a CQnException of a kind not listed above.
    ThrowPublic(-1, e.what());
  } catch (...) {
    ThrowPublic(-1, "{UnKnown Exception}");
  }
}

// Throws the public type directly, so the text carries no braces and ignores the text mode.
void ThrowNullPointer() { ThrowPublic(-1, "Access through NULL pointer"); }
