// The GigE Vision IP tools, action commands and log-type control of the factory.
#include "QNFactory.h"

void CQNFactory::GigEIpConfiguration(const VexaCPP::qnstring&, std::int32_t,
                                     const VexaCPP::qnstring&, const VexaCPP::qnstring&,
                                     const VexaCPP::qnstring&, const VexaCPP::qnstring&) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::GigEIpConfiguration");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEForceIp(const VexaCPP::qnstring&, const VexaCPP::qnstring&,
                             const VexaCPP::qnstring&, const VexaCPP::qnstring&) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::GigEForceIp");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEResetDevice(const VexaCPP::qnstring&, std::int32_t) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::GigEResetDevice");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::SetLogType(std::uint32_t) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::SetLogType");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GetLogType(std::uint32_t&) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::GetLogType");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEIssueActionCommand(std::uint32_t, std::uint32_t, std::uint32_t,
                                        const VexaCPP::qnstring&, const VexaCPP::qnstring&,
                                        std::uint32_t, std::uint32_t*,
                                        GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT*) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::GigEIssueActionCommand");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEIssueScheduledActionCommand(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::uint64_t, const VexaCPP::qnstring&,
                                                 const VexaCPP::qnstring&, std::uint32_t,
                                                 std::uint32_t*,
                                                 GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT*) {
  try {
    QN_THROW(CNotImplementedError, "Not implemented",
             "CQNFactory::GigEIssueScheduledActionCommand");
  }
  QN_CATCH_PUBLIC
}
