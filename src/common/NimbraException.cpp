/*
 * Carries an error code and a message as a std::runtime_error, with what() answering from the
 * object's own copy of the message.
 */
#include "NimbraException.h"

CNimbraException::CNimbraException(int nErrorCode, const VexaCPP::qnstring& strMessage)
    : std::runtime_error(strMessage.c_str()),
      m_nErrorCode(nErrorCode),
      m_strMessage(strMessage.c_str()) {}

CNimbraException::CNimbraException(const CNimbraException& other) = default;

CNimbraException& CNimbraException::operator=(const CNimbraException& other) {
  if (this != &other) {
    // The base holds the text as well, so it is assigned along with the members to keep both
    // copies equal.
    std::runtime_error::operator=(other);
    m_nErrorCode = other.m_nErrorCode;
    m_strMessage.assign(other.m_strMessage);
  }
  return *this;
}

CNimbraException::~CNimbraException() = default;

int CNimbraException::GetErrorCode() const { return m_nErrorCode; }

const char* CNimbraException::what() const noexcept { return m_strMessage.c_str(); }
